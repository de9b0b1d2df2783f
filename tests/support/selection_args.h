// Selections as the page sends them, written by the product's own Selection writer, so that a
// test's argument has every field the reader knows and no shape of the test's own making.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/selection_json.h"
#include "model/selection.h"

namespace quorvel::test {

// The wheels checked, schema 2, the global switches as given (all on unless said otherwise).
inline Selection checked_selection(const std::vector<std::string>& wheels, SelGlobal global = SelGlobal::all(true)) {
  Selection sel;
  sel.schema = 2;
  sel.global = global;
  for (const auto& name : wheels) sel.wheels[name].checked = true;
  return sel;
}

// The selection as a JSON argument value.
inline nlohmann::json selection_arg(const Selection& sel) { return nlohmann::json::parse(selection_to_compact_json(sel)); }

}  // namespace quorvel::test
