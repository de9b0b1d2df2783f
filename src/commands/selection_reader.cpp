// The field tables of the Selection family: which members each record has, in array order,
// and which of them a value must name.
#include "commands/selection_reader.h"

#include <array>

namespace quorvel {
namespace json_record {

// The JSON key is the member's own name.
#define QV_FIELD(R, member, required) \
  Field<R> { #member, required, &field_target<R, &R::member> }

template <>
struct Record<SelOptions> {
  static constexpr const char* name = "SelOptions";
  // The first three options must appear in the value; add_wheels and only_media_with_roms may be
  // left out. The order matches the one in which write_selection writes these members, so keep the
  // two aligned when adding a field.
  static constexpr std::array fields = {
      QV_FIELD(SelOptions, copy_empty_folders, true),  QV_FIELD(SelOptions, min_wheel_media, true),
      QV_FIELD(SelOptions, min_main_menu_media, true), QV_FIELD(SelOptions, add_wheels, false),
      QV_FIELD(SelOptions, only_media_with_roms, false),
  };
};

template <>
struct Record<SelGlobal> {
  static constexpr const char* name = "SelGlobal";
  // Every global switch is optional, so an empty or missing "global" object is accepted.
  static constexpr std::array fields = {
      QV_FIELD(SelGlobal, settings_ini, false),       QV_FIELD(SelGlobal, settings_android_dir, false),
      QV_FIELD(SelGlobal, settings_windows_dir, false), QV_FIELD(SelGlobal, settings_linux_dir, false),
      QV_FIELD(SelGlobal, frontend_media, false),     QV_FIELD(SelGlobal, main_menu_media, false),
  };
};

template <>
struct Record<WheelSel> {
  static constexpr const char* name = "WheelSel";
  // Only "checked" is required; either override map may be left out.
  static constexpr std::array fields = {
      QV_FIELD(WheelSel, checked, true),
      QV_FIELD(WheelSel, media_overrides, false),
      QV_FIELD(WheelSel, rom_overrides, false),
  };
};

template <>
struct Record<RomFolderSel> {
  static constexpr const char* name = "RomFolderSel";
  // Neither member is required, so an empty object is a valid folder record.
  static constexpr std::array fields = {
      QV_FIELD(RomFolderSel, default_on, false),
      QV_FIELD(RomFolderSel, overrides, false),
  };
};

template <>
struct Record<Selection> {
  static constexpr const char* name = "Selection";
  // Schema, source, destination and options must be present; global, wheels and rom_folder_sel may
  // be left out. The order again follows write_selection.
  static constexpr std::array fields = {
      QV_FIELD(Selection, schema, true),        QV_FIELD(Selection, source, true),
      QV_FIELD(Selection, destination, true),   QV_FIELD(Selection, options, true),
      QV_FIELD(Selection, global, false),       QV_FIELD(Selection, wheels, false),
      QV_FIELD(Selection, rom_folder_sel, false),
  };
};

template <>
struct Record<ComputeBytesArgs> {
  static constexpr const char* name = "ComputeBytesArgs";
  // One field, so an argument object without "selection" is refused.
  static constexpr std::array fields = {QV_FIELD(ComputeBytesArgs, selection, true)};
};

#undef QV_FIELD

}  // namespace json_record

// The root record goes to the base reader through json_record::target_for, which ties it to the
// Record<Selection> table above.
SelectionEventReader::SelectionEventReader(Selection& root) : EventReader(json_record::target_for(root)) {}

SelectionEventReader::SelectionEventReader(ComputeBytesArgs& root) : EventReader(json_record::target_for(root)) {}

}  // namespace quorvel
