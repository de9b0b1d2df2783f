// The Selection readers of command arguments (an already parsed JSON value, members in byte
// order of their keys) and the two text forms in which a Selection is written.
#include "commands/selection_json.h"

#include "commands/selection_reader.h"

namespace quorvel {
namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Feeds one parsed value to the reader. Values of members that no field takes are passed over
// unseen, so the depth of the walk is bounded by the records' own nesting.
bool feed(const Json& value, SelectionEventReader& reader) {
  switch (value.type()) {
    case Json::value_t::object:
      if (!reader.begin_object()) return false;
      for (const auto& [key, member] : value.items()) {
        if (!reader.key(key)) return false;
        if (reader.ignoring_next()) {
          reader.skip_value();
          continue;
        }
        if (!feed(member, reader)) return false;
      }
      return reader.end_object();
    case Json::value_t::array:
      if (!reader.begin_array(value.size())) return false;
      for (const auto& element : value)
        if (!feed(element, reader)) return false;
      return reader.end_array();
    default:
      return reader.scalar(value);
  }
}

template <class R>
std::expected<R, std::string> read_record(const Json& value) {
  R record;
  SelectionEventReader reader(record);
  if (!feed(value, reader)) return std::unexpected(reader.error());
  return record;
}

OrderedJson switches_json(const SwitchMap& map) {
  OrderedJson out = OrderedJson::object();
  for (const auto& [name, on] : map) out[name] = on;
  return out;
}

// Every field in field order; maps iterate in byte order of their keys.
OrderedJson selection_value(const Selection& sel) {
  const SelOptions& o = sel.options;
  const SelGlobal& g = sel.global;
  OrderedJson wheels = OrderedJson::object();
  for (const auto& [name, w] : sel.wheels)
    wheels[name] = {{"checked", w.checked},
                    {"media_overrides", switches_json(w.media_overrides)},
                    {"rom_overrides", switches_json(w.rom_overrides)}};
  OrderedJson folders = OrderedJson::object();
  for (const auto& [key, f] : sel.rom_folder_sel)
    folders[key] = {{"default_on", f.default_on}, {"overrides", switches_json(f.overrides)}};
  return {
      {"schema", sel.schema},
      {"source", sel.source},
      {"destination", sel.destination},
      {"options",
       {{"copy_empty_folders", o.copy_empty_folders},
        {"min_wheel_media", o.min_wheel_media},
        {"min_main_menu_media", o.min_main_menu_media},
        {"add_wheels", o.add_wheels},
        {"only_media_with_roms", o.only_media_with_roms}}},
      {"global",
       {{"settings_ini", g.settings_ini},
        {"settings_android_dir", g.settings_android_dir},
        {"settings_windows_dir", g.settings_windows_dir},
        {"settings_linux_dir", g.settings_linux_dir},
        {"frontend_media", g.frontend_media},
        {"main_menu_media", g.main_menu_media}}},
      {"wheels", std::move(wheels)},
      {"rom_folder_sel", std::move(folders)},
  };
}

// Short escapes for \b \f \n \r \t, \u00xx (lowercase) for other controls, everything else raw
// UTF-8; text that is not UTF-8 (only a Selection built in code can hold it) is replaced
// rather than failing the writer.
std::string dump(const Selection& sel, int indent) {
  return selection_value(sel).dump(indent, ' ', false, OrderedJson::error_handler_t::replace);
}

}  // namespace

std::expected<Selection, std::string> read_selection(const nlohmann::json& value) {
  return read_record<Selection>(value);
}

std::expected<ComputeBytesArgs, std::string> read_compute_bytes_args(const nlohmann::json& value) {
  return read_record<ComputeBytesArgs>(value);
}

std::string selection_to_compact_json(const Selection& sel) { return dump(sel, -1); }

std::string selection_to_pretty_json(const Selection& sel) { return dump(sel, 2); }

}  // namespace quorvel
