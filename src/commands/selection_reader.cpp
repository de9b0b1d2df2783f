// The field tables of the Selection family and the frames that read records and maps from JSON
// events: object and array shapes, defaults, required fields and the reader's error texts.
#include "commands/selection_reader.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <vector>

#include <fmt/format.h>

#include "shell/command_args.h"

namespace quorvel {
namespace {

using Json = nlohmann::json;
using Status = std::expected<void, std::string>;

class Frame;
using FramePtr = std::unique_ptr<Frame>;
using FrameResult = std::expected<FramePtr, std::string>;

// Where the next value goes and which kinds it may have.
class Target {
 public:
  virtual ~Target() = default;
  virtual Status scalar(const Json& v) { return mismatch(v); }
  virtual FrameResult object() { return mismatch(Json::object()); }
  virtual FrameResult array(std::optional<std::size_t>) { return mismatch(Json::array()); }

 protected:
  virtual std::string expected() const = 0;
  std::unexpected<std::string> mismatch(const Json& found) const {
    return std::unexpected(json_type_mismatch(found, expected()));
  }
};
using TargetPtr = std::unique_ptr<Target>;
using TargetResult = std::expected<TargetPtr, std::string>;

// An object or array being read.
class Frame {
 public:
  virtual ~Frame() = default;
  virtual bool is_array() const = 0;
  // Objects: the target of the member's value, or null when no field takes it.
  virtual TargetResult member(const std::string& key) = 0;
  // Arrays: the target of the next element.
  virtual TargetResult element() = 0;
  virtual Status finish() = 0;
};

class FlagTarget final : public Target {
 public:
  explicit FlagTarget(bool& dest) : dest_(dest) {}
  Status scalar(const Json& v) override {
    if (!v.is_boolean()) return mismatch(v);
    dest_ = v.get<bool>();
    return {};
  }

 private:
  std::string expected() const override { return "a boolean"; }
  bool& dest_;
};

class U32Target final : public Target {
 public:
  explicit U32Target(std::uint32_t& dest) : dest_(dest) {}
  Status scalar(const Json& v) override {
    // Integers only: 2.0 is a floating-point number even though its value is whole.
    if (!v.is_number_integer()) return mismatch(v);
    constexpr std::uint64_t max = std::numeric_limits<std::uint32_t>::max();
    bool fits = v.is_number_unsigned() ? v.get<std::uint64_t>() <= max
                                       : v.get<std::int64_t>() >= 0 && std::uint64_t(v.get<std::int64_t>()) <= max;
    if (!fits) return std::unexpected(fmt::format("invalid value: integer `{}`, expected u32", v.dump()));
    dest_ = static_cast<std::uint32_t>(v.is_number_unsigned() ? v.get<std::uint64_t>() : v.get<std::int64_t>());
    return {};
  }

 private:
  std::string expected() const override { return "u32"; }
  std::uint32_t& dest_;
};

class StringTarget final : public Target {
 public:
  explicit StringTarget(std::string& dest) : dest_(dest) {}
  Status scalar(const Json& v) override {
    if (!v.is_string()) return mismatch(v);
    dest_ = v.get<std::string>();
    return {};
  }

 private:
  std::string expected() const override { return "a string"; }
  std::string& dest_;
};

// ---- Field tables ----------------------------------------------------------------------------

template <class R>
struct Field {
  const char* name;
  bool required;
  TargetPtr (*target)(R&);
};

template <class R>
struct Record;

TargetPtr target_for(bool& dest) { return std::make_unique<FlagTarget>(dest); }
TargetPtr target_for(std::uint32_t& dest) { return std::make_unique<U32Target>(dest); }
TargetPtr target_for(std::string& dest) { return std::make_unique<StringTarget>(dest); }
template <class V>
TargetPtr target_for(std::map<std::string, V>& dest);
template <class R>
TargetPtr target_for(R& dest);

template <class R, auto Member>
TargetPtr field_target(R& record) {
  return target_for(record.*Member);
}

// The JSON key is the member's own name.
#define QV_FIELD(R, member, required) \
  Field<R> { #member, required, &field_target<R, &R::member> }

template <>
struct Record<SelOptions> {
  static constexpr const char* name = "SelOptions";
  static constexpr std::array fields = {
      QV_FIELD(SelOptions, copy_empty_folders, true),  QV_FIELD(SelOptions, min_wheel_media, true),
      QV_FIELD(SelOptions, min_main_menu_media, true), QV_FIELD(SelOptions, add_wheels, false),
      QV_FIELD(SelOptions, only_media_with_roms, false),
  };
};

template <>
struct Record<SelGlobal> {
  static constexpr const char* name = "SelGlobal";
  static constexpr std::array fields = {
      QV_FIELD(SelGlobal, settings_ini, false),       QV_FIELD(SelGlobal, settings_android_dir, false),
      QV_FIELD(SelGlobal, settings_windows_dir, false), QV_FIELD(SelGlobal, settings_linux_dir, false),
      QV_FIELD(SelGlobal, frontend_media, false),     QV_FIELD(SelGlobal, main_menu_media, false),
  };
};

template <>
struct Record<WheelSel> {
  static constexpr const char* name = "WheelSel";
  static constexpr std::array fields = {
      QV_FIELD(WheelSel, checked, true),
      QV_FIELD(WheelSel, media_overrides, false),
      QV_FIELD(WheelSel, rom_overrides, false),
  };
};

template <>
struct Record<RomFolderSel> {
  static constexpr const char* name = "RomFolderSel";
  static constexpr std::array fields = {
      QV_FIELD(RomFolderSel, default_on, false),
      QV_FIELD(RomFolderSel, overrides, false),
  };
};

template <>
struct Record<Selection> {
  static constexpr const char* name = "Selection";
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
  static constexpr std::array fields = {QV_FIELD(ComputeBytesArgs, selection, true)};
};

#undef QV_FIELD

// ---- Records and maps --------------------------------------------------------------------------

// Fields absent at the end keep the record's defaults: the record starts as R{}, whose member
// initialisers are the defaults of an absent field (a Selection's `global` all false).
template <class R>
class RecordFrame final : public Frame {
 public:
  RecordFrame(R& dest, bool array, std::optional<std::size_t> size) : dest_(dest), array_(array), size_(size) {
    dest_ = R{};
  }
  bool is_array() const override { return array_; }

  TargetResult member(const std::string& key) override {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (key != fields[i].name) continue;
      if (seen_[i]) return std::unexpected(fmt::format("duplicate field `{}`", key));
      seen_[i] = true;
      return fields[i].target(dest_);
    }
    return TargetPtr{};
  }

  TargetResult element() override {
    if (count_ == fields.size()) {
      if (size_) return std::unexpected(fmt::format("invalid length {}, expected fewer elements in array", *size_));
      return std::unexpected(std::string("trailing characters"));
    }
    seen_[count_] = true;
    return fields[count_++].target(dest_);
  }

  Status finish() override {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!fields[i].required || seen_[i]) continue;
      if (!array_) return std::unexpected(fmt::format("missing field `{}`", fields[i].name));
      return std::unexpected(fmt::format("invalid length {}, expected struct {} with {} element{}", count_,
                                         Record<R>::name, fields.size(), fields.size() == 1 ? "" : "s"));
    }
    return {};
  }

 private:
  static constexpr auto& fields = Record<R>::fields;
  R& dest_;
  bool array_;
  std::optional<std::size_t> size_;
  std::bitset<fields.size()> seen_;
  std::size_t count_ = 0;
};

// A repeated key replaces the earlier entry.
template <class V>
class MapFrame final : public Frame {
 public:
  explicit MapFrame(std::map<std::string, V>& dest) : dest_(dest) { dest_.clear(); }
  bool is_array() const override { return false; }
  TargetResult member(const std::string& key) override {
    V& slot = dest_[key];
    slot = V{};
    return target_for(slot);
  }
  TargetResult element() override { return std::unexpected(std::string("a map has no elements")); }
  Status finish() override { return {}; }

 private:
  std::map<std::string, V>& dest_;
};

template <class R>
class RecordTarget final : public Target {
 public:
  explicit RecordTarget(R& dest) : dest_(dest) {}
  FrameResult object() override { return std::make_unique<RecordFrame<R>>(dest_, false, std::nullopt); }
  FrameResult array(std::optional<std::size_t> size) override {
    return std::make_unique<RecordFrame<R>>(dest_, true, size);
  }

 private:
  std::string expected() const override { return fmt::format("struct {}", Record<R>::name); }
  R& dest_;
};

// Maps are objects only; an array in their place is a type error.
template <class V>
class MapTarget final : public Target {
 public:
  explicit MapTarget(std::map<std::string, V>& dest) : dest_(dest) {}
  FrameResult object() override { return std::make_unique<MapFrame<V>>(dest_); }

 private:
  std::string expected() const override { return "a map"; }
  std::map<std::string, V>& dest_;
};

template <class V>
TargetPtr target_for(std::map<std::string, V>& dest) {
  return std::make_unique<MapTarget<V>>(dest);
}

template <class R>
TargetPtr target_for(R& dest) {
  return std::make_unique<RecordTarget<R>>(dest);
}

}  // namespace

// ---- The event driver ----------------------------------------------------------------------------

struct SelectionEventReader::State {
  TargetPtr root;
  std::vector<FramePtr> stack;
  TargetPtr next;            // the target named by the last key
  bool ignore_next = false;  // the last key names no field
  std::size_t skip_depth = 0;  // inside a passed-over container
  bool done = false;
  std::string error;

  bool fail(std::string e) {
    error = std::move(e);
    return false;
  }

  TargetResult take_target() {
    if (stack.empty()) {
      if (!root) return std::unexpected(std::string("trailing characters"));
      return std::move(root);
    }
    if (stack.back()->is_array()) return stack.back()->element();
    if (!next) return std::unexpected(std::string("a member value without its key"));
    return std::move(next);
  }

  bool value_complete() {
    if (stack.empty()) done = true;
    return true;
  }

  bool open(bool array, std::optional<std::size_t> size) {
    if (skip_depth > 0) {
      ++skip_depth;
      return true;
    }
    if (ignore_next) {
      ignore_next = false;
      skip_depth = 1;
      return true;
    }
    auto target = take_target();
    if (!target) return fail(target.error());
    auto frame = array ? (*target)->array(size) : (*target)->object();
    if (!frame) return fail(frame.error());
    stack.push_back(std::move(*frame));
    return true;
  }

  bool close() {
    if (skip_depth > 0) {
      --skip_depth;
      return true;
    }
    if (stack.empty()) return fail("unbalanced end of a container");
    auto finished = stack.back()->finish();
    if (!finished) return fail(finished.error());
    stack.pop_back();
    return value_complete();
  }
};

SelectionEventReader::SelectionEventReader(Selection& root) : state_(std::make_unique<State>()) {
  state_->root = target_for(root);
}

SelectionEventReader::SelectionEventReader(ComputeBytesArgs& root) : state_(std::make_unique<State>()) {
  state_->root = target_for(root);
}

SelectionEventReader::~SelectionEventReader() = default;

bool SelectionEventReader::scalar(const nlohmann::json& value) {
  State& s = *state_;
  if (s.skip_depth > 0) return true;
  if (s.ignore_next) {
    s.ignore_next = false;
    return true;
  }
  auto target = s.take_target();
  if (!target) return s.fail(target.error());
  auto read = (*target)->scalar(value);
  if (!read) return s.fail(read.error());
  return s.value_complete();
}

bool SelectionEventReader::begin_object() { return state_->open(false, std::nullopt); }
bool SelectionEventReader::begin_array(std::optional<std::size_t> size) { return state_->open(true, size); }
bool SelectionEventReader::end_object() { return state_->close(); }
bool SelectionEventReader::end_array() { return state_->close(); }

bool SelectionEventReader::key(const std::string& key) {
  State& s = *state_;
  if (s.skip_depth > 0) return true;
  if (s.stack.empty() || s.stack.back()->is_array()) return s.fail("a key outside an object");
  auto target = s.stack.back()->member(key);
  if (!target) return s.fail(target.error());
  s.ignore_next = !*target;
  s.next = std::move(*target);
  return true;
}

bool SelectionEventReader::ignoring_next() const { return state_->ignore_next && state_->skip_depth == 0; }
void SelectionEventReader::skip_value() { state_->ignore_next = false; }
bool SelectionEventReader::done() const { return state_->done; }
const std::string& SelectionEventReader::error() const { return state_->error; }

}  // namespace quorvel
