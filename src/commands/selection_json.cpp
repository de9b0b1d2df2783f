// The Selection readers of command arguments (an already parsed JSON value, members in byte
// order of their keys) and the two text forms in which a Selection is written.
#include "commands/selection_json.h"

#include <vector>

#include "commands/selection_reader.h"
#include "platform/text.h"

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
// field order, maps in the byte order of their keys, the members of a pretty object one per
// line with two blanks per level, and an empty object as "{}" in both forms.
class SelectionWriter {
 public:
  explicit SelectionWriter(bool pretty) : pretty_(pretty) {}

  std::string take(const Selection& sel) {
    const SelOptions& o = sel.options;
    const SelGlobal& g = sel.global;
    open();
    key("schema");
    out_ += std::to_string(sel.schema);
    key("source");
    text(sel.source);
    key("destination");
    text(sel.destination);
    key("options");
    open();
    flag("copy_empty_folders", o.copy_empty_folders);
    flag("min_wheel_media", o.min_wheel_media);
    flag("min_main_menu_media", o.min_main_menu_media);
    flag("add_wheels", o.add_wheels);
    flag("only_media_with_roms", o.only_media_with_roms);
    close();
    key("global");
    open();
    flag("settings_ini", g.settings_ini);
    flag("settings_android_dir", g.settings_android_dir);
    flag("settings_windows_dir", g.settings_windows_dir);
    flag("settings_linux_dir", g.settings_linux_dir);
    flag("frontend_media", g.frontend_media);
    flag("main_menu_media", g.main_menu_media);
    close();
    key("wheels");
    open();
    for (const auto& [name, w] : sel.wheels) {
      key(name);
      open();
      flag("checked", w.checked);
      switches("media_overrides", w.media_overrides);
      switches("rom_overrides", w.rom_overrides);
      close();
    }
    close();
    key("rom_folder_sel");
    open();
    for (const auto& [folder_key, f] : sel.rom_folder_sel) {
      key(folder_key);
      open();
      flag("default_on", f.default_on);
      switches("overrides", f.overrides);
      close();
    }
    close();
    close();
    return std::move(out_);
  }

 private:
  void open() {
    out_ += '{';
    empty_.push_back(true);
  }
  void close() {
    bool empty = empty_.back();
    empty_.pop_back();
    if (pretty_ && !empty) line_break();
    out_ += '}';
  }
  void key(std::string_view name) {
    if (!empty_.back()) out_ += ',';
    empty_.back() = false;
    if (pretty_) line_break();
    text(name);
    out_ += pretty_ ? ": " : ":";
  }
  void flag(std::string_view name, bool on) {
    key(name);
    out_ += on ? "true" : "false";
  }
  void switches(std::string_view name, const SwitchMap& map) {
    key(name);
    open();
    for (const auto& [entry, on] : map) flag(entry, on);
    close();
  }
  void line_break() {
    out_ += '\n';
    out_.append(2 * empty_.size(), ' ');
  }
  // Texts that need no escape are copied as they stand; the rest go through the JSON library's
  // own writer: short escapes for \b \f \n \r \t, \u00xx for other controls, and text that is
  // not UTF-8 (only a Selection built in code can hold it) replaced rather than failing.
  void text(std::string_view s) {
    bool plain = true, ascii = true;
    for (unsigned char c : s) {
      if (c < 0x20 || c == '"' || c == '\\') plain = false;
      if (c >= 0x80) ascii = false;
    }
    if (plain && (ascii || is_valid_utf8(s))) {
      out_ += '"';
      out_ += s;
      out_ += '"';
      return;
    }
    out_ += Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::replace);
  }

  bool pretty_;
  std::string out_;
  std::vector<bool> empty_;  // per open object: no member written yet
};

}  // namespace

std::expected<Selection, std::string> read_selection(const nlohmann::json& value) {
  return read_record<Selection>(value);
}

std::expected<ComputeBytesArgs, std::string> read_compute_bytes_args(const nlohmann::json& value) {
  return read_record<ComputeBytesArgs>(value);
}

std::string selection_to_compact_json(const Selection& sel) { return SelectionWriter(false).take(sel); }

std::string selection_to_pretty_json(const Selection& sel) { return SelectionWriter(true).take(sel); }

}  // namespace quorvel
