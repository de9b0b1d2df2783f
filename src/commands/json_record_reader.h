// Reads records and string-keyed maps from a stream of JSON events. A record is a table of named
// fields read from an object by name or from an array in field order, with required fields,
// defaults for absent ones and the reader's error texts; the tables themselves live with their
// records.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace quorvel::json_record {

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
  std::unexpected<std::string> mismatch(const Json& found) const;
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

// ---- Targets by value type -----------------------------------------------------------------------

TargetPtr target_for(bool& dest);
// Integers only, 0 to 2^32 - 1.
TargetPtr target_for(std::uint32_t& dest);
TargetPtr target_for(std::string& dest);
template <class V>
TargetPtr target_for(std::map<std::string, V>& dest);
template <class R>
TargetPtr target_for(R& dest);

// ---- Field tables ------------------------------------------------------------------------------

template <class R>
struct Field {
  const char* name;
  bool required;
  TargetPtr (*target)(R&);
};

// Specialised for each record type with `static constexpr const char* name` (the record's name
// in error texts) and `static constexpr std::array fields` of Field<R>, in array order.
template <class R>
struct Record;

template <class R, auto Member>
TargetPtr field_target(R& record) {
  return target_for(record.*Member);
}

// ---- Records and maps --------------------------------------------------------------------------

// Fields absent at the end keep the record's defaults: the record starts as R{}, whose member
// initialisers are the defaults of an absent field.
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
    // A parsed value gives its keys in byte order, so the hint makes most insertions constant.
    V& slot = dest_.emplace_hint(dest_.end(), key, V{})->second;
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

// ---- The event driver ----------------------------------------------------------------------------

// Feed the events of one JSON value in order. Every call returns false once the value does not
// read; error() then holds the description and no further event may follow.
class EventReader {
 public:
  // The root's record is filled as its members arrive; use it only when done() is true.
  explicit EventReader(TargetPtr root);
  ~EventReader();
  EventReader(const EventReader&) = delete;
  EventReader& operator=(const EventReader&) = delete;

  // null, boolean, number or string.
  bool scalar(const Json& value);
  bool begin_object();
  bool key(const std::string& key);
  bool end_object();
  // With the array's size known, an array longer than its record is a length error giving
  // that size; without it (text read as it streams), the first extra element is reported as
  // trailing characters where it stands.
  bool begin_array(std::optional<std::size_t> size);
  bool end_array();

  // True right after the key of a member that no field takes: its value may then be passed
  // over with skip_value() instead of being fed.
  bool ignoring_next() const;
  void skip_value();

  bool done() const;
  const std::string& error() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace quorvel::json_record
