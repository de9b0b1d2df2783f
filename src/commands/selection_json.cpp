// The Selection readers of command arguments (an already parsed JSON value, members in byte
// order of their keys) and the two text forms in which a Selection is written.
#include "commands/selection_json.h"

#include "commands/selection_reader.h"
#include "platform/json_text.h"

namespace quorvel {
namespace {

using Json = nlohmann::json;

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

// Writes the records straight into the text, as the direct reader reads them: every field in
// field order, maps in the byte order of their keys.
void write_switches(JsonTextWriter& w, std::string_view name, const SwitchMap& map) {
  w.key(name).open();
  for (const auto& [entry, on] : map) w.boolean(entry, on);
  w.close();
}

std::string write_selection(const Selection& sel, JsonTextWriter::Layout layout) {
  const SelOptions& o = sel.options;
  const SelGlobal& g = sel.global;
  JsonTextWriter w(layout);
  w.open().number("schema", sel.schema).text("source", sel.source).text("destination", sel.destination);
  w.key("options")
      .open()
      .boolean("copy_empty_folders", o.copy_empty_folders)
      .boolean("min_wheel_media", o.min_wheel_media)
      .boolean("min_main_menu_media", o.min_main_menu_media)
      .boolean("add_wheels", o.add_wheels)
      .boolean("only_media_with_roms", o.only_media_with_roms)
      .close();
  w.key("global")
      .open()
      .boolean("settings_ini", g.settings_ini)
      .boolean("settings_android_dir", g.settings_android_dir)
      .boolean("settings_windows_dir", g.settings_windows_dir)
      .boolean("settings_linux_dir", g.settings_linux_dir)
      .boolean("frontend_media", g.frontend_media)
      .boolean("main_menu_media", g.main_menu_media)
      .close();
  w.key("wheels").open();
  for (const auto& [name, wheel] : sel.wheels) {
    w.key(name).open().boolean("checked", wheel.checked);
    write_switches(w, "media_overrides", wheel.media_overrides);
    write_switches(w, "rom_overrides", wheel.rom_overrides);
    w.close();
  }
  w.close();
  w.key("rom_folder_sel").open();
  for (const auto& [folder_key, folder] : sel.rom_folder_sel) {
    w.key(folder_key).open().boolean("default_on", folder.default_on);
    write_switches(w, "overrides", folder.overrides);
    w.close();
  }
  w.close();
  return w.close().take();
}

}  // namespace

std::expected<Selection, std::string> read_selection(const nlohmann::json& value) {
  return read_record<Selection>(value);
}

std::expected<ComputeBytesArgs, std::string> read_compute_bytes_args(const nlohmann::json& value) {
  return read_record<ComputeBytesArgs>(value);
}

std::string selection_to_compact_json(const Selection& sel) {
  return write_selection(sel, JsonTextWriter::Layout::compact);
}

std::string selection_to_pretty_json(const Selection& sel) {
  return write_selection(sel, JsonTextWriter::Layout::pretty);
}

}  // namespace quorvel
