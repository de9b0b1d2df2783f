// The scalar targets and the event driver of the JSON record reader: the stack of open
// objects and arrays, members no field takes passed over, and the first error kept.
#include "commands/json_record_reader.h"

#include <limits>
#include <vector>

#include "shell/command_args.h"

namespace quorvel::json_record {

// Builds the type-mismatch text from the value found and the kind that each concrete target names
// through expected().
std::unexpected<std::string> Target::mismatch(const Json& found) const {
  return std::unexpected(json_type_mismatch(found, expected()));
}

namespace {

// Accepts only JSON booleans; an object or array in its place falls to the base Target, which
// reports a mismatch.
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
    // Signed integers are checked for a negative value before the cast to unsigned; for example,
    // -1 fails here rather than wrapping to 2^64 - 1, and an unsigned 4294967296 fails the first
    // comparison.
    bool fits = v.is_number_unsigned() ? v.get<std::uint64_t>() <= max
                                       : v.get<std::int64_t>() >= 0 && std::uint64_t(v.get<std::int64_t>()) <= max;
    if (!fits) return std::unexpected(fmt::format("invalid value: integer `{}`, expected u32", v.dump()));
    // After the check the value lies within 0 to 2^32 - 1, so the narrowing keeps it whole.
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

}  // namespace

TargetPtr target_for(bool& dest) { return std::make_unique<FlagTarget>(dest); }
TargetPtr target_for(std::uint32_t& dest) { return std::make_unique<U32Target>(dest); }
TargetPtr target_for(std::string& dest) { return std::make_unique<StringTarget>(dest); }

// The root target serves exactly one top-level value; frames on the stack hand out the targets of
// nested values.
struct EventReader::State {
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

  // Moving root and next out makes each usable once: a second top-level value finds root empty and
  // reads as trailing characters, and a second member value with no key between them is refused.
  TargetResult take_target() {
    if (stack.empty()) {
      if (!root) return std::unexpected(std::string("trailing characters"));
      return std::move(root);
    }
    if (stack.back()->is_array()) return stack.back()->element();
    if (!next) return std::unexpected(std::string("a member value without its key"));
    return std::move(next);
  }

  // The reader is done only when a value completes with no container left open.
  bool value_complete() {
    if (stack.empty()) done = true;
    return true;
  }

  // skip_depth counts the nesting inside a passed-over value. For an unknown key whose value is
  // {"a":[1]}, the object sets it to 1 and the array to 2; the closes bring it back to 0 while the
  // stack stays untouched.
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
    // Each target decides whether it takes an object or an array; the base Target refuses both.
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
    // finish runs before the pop, so a missing required field or short array is reported while the
    // frame is still open.
    auto finished = stack.back()->finish();
    if (!finished) return fail(finished.error());
    stack.pop_back();
    return value_complete();
  }
};

EventReader::EventReader(TargetPtr root) : state_(std::make_unique<State>()) { state_->root = std::move(root); }

EventReader::~EventReader() = default;

bool EventReader::scalar(const Json& value) {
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

bool EventReader::begin_object() { return state_->open(false, std::nullopt); }
bool EventReader::begin_array(std::optional<std::size_t> size) { return state_->open(true, size); }
bool EventReader::end_object() { return state_->close(); }
bool EventReader::end_array() { return state_->close(); }

// Keys inside a passed-over container are dropped; the frame may still refuse a key, for example a
// duplicate field.
bool EventReader::key(const std::string& key) {
  State& s = *state_;
  if (s.skip_depth > 0) return true;
  if (s.stack.empty() || s.stack.back()->is_array()) return s.fail("a key outside an object");
  auto target = s.stack.back()->member(key);
  if (!target) return s.fail(target.error());
  // A null target means no field takes this member, so its value will be passed over.
  s.ignore_next = !*target;
  s.next = std::move(*target);
  return true;
}

// It is false inside a passed-over container, where the value is already being skipped.
bool EventReader::ignoring_next() const { return state_->ignore_next && state_->skip_depth == 0; }
// Clearing the flag lets the next key begin fresh, since the skipped value was never fed.
void EventReader::skip_value() { state_->ignore_next = false; }
bool EventReader::done() const { return state_->done; }
const std::string& EventReader::error() const { return state_->error; }

}  // namespace quorvel::json_record
