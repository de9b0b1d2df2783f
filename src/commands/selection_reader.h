// Reads the Selection family from a stream of JSON events, so that a parsed argument value and
// a profile text read as it streams share one set of fields, shapes, defaults and error texts.
#pragma once

#include "commands/json_record_reader.h"
#include "model/selection.h"

namespace quorvel {

// The events of one Selection or ComputeBytesArgs value; the record is reset and filled as its
// members arrive, to be used only when done() is true.
class SelectionEventReader : public json_record::EventReader {
 public:
  explicit SelectionEventReader(Selection& root);
  explicit SelectionEventReader(ComputeBytesArgs& root);
};

}  // namespace quorvel
