// A saved choice follows its folder to the key the drive's spelling gives it.
#include "commands/profile_rom_keys.h"

#include <unordered_map>
#include <vector>

#include "platform/letter_case.h"

namespace quorvel {

void match_rom_folder_keys(Selection& selection, const std::map<std::string, RomRootIndex>& known) {
  std::unordered_map<std::string, std::vector<const std::string*>> by_fold;
  // Known keys are grouped by their folded spelling. A group with two keys, such as "NES" and
  // "nes", marks the saved spelling as ambiguous, so it is left alone.
  for (const auto& [key, root] : known) by_fold[fold_letter_case(key)].push_back(&key);
  auto& sel = selection.rom_folder_sel;
  for (auto it = sel.begin(); it != sel.end();) {
    if (known.contains(it->first)) {
      ++it;
      continue;
    }
    auto match = by_fold.find(fold_letter_case(it->first));
    if (match == by_fold.end() || match->second.size() != 1 || sel.contains(*match->second.front())) {
      ++it;
      continue;
    }
    // Extracting with it++ moves on before the node leaves. If the reinserted key is visited
    // later, known.contains passes over it.
    auto node = sel.extract(it++);
    node.key() = *match->second.front();
    sel.insert(std::move(node));
  }
}

}  // namespace quorvel
