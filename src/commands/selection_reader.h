// Reads the Selection family from a stream of JSON events, so that a parsed argument value and
// a profile text read as it streams share one set of fields, shapes, defaults and error texts.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "model/selection.h"

namespace quorvel {

// Feed the events of one JSON value in order. Every call returns false once the value does not
// read; error() then holds the description and no further event may follow.
class SelectionEventReader {
 public:
  // The record is reset and filled as its members arrive; use it only when done() is true.
  explicit SelectionEventReader(Selection& root);
  explicit SelectionEventReader(ComputeBytesArgs& root);
  ~SelectionEventReader();
  SelectionEventReader(const SelectionEventReader&) = delete;
  SelectionEventReader& operator=(const SelectionEventReader&) = delete;

  // null, boolean, number or string.
  bool scalar(const nlohmann::json& value);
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

}  // namespace quorvel
