// Source files whose names differ only in letter case, as a ROM folder copied from a Linux
// drive may hold them, planned into one destination folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "plan/plan_item.h"
#include "support/temp_dir.h"

namespace quorvel::test {

struct TwinFiles {
  // Relative names in plan order; each odd one is the twin of the one before it.
  std::vector<std::string> names{"Game.zip", "game.zip", "Foo.zip", "foo.zip", "Set/p1.bin", "set/p1.bin"};
  std::vector<std::string> contents{std::string(1000, 'A'), std::string(1000, 'b'), std::string(2000, 'F'),
                                    std::string(3000, 'f'), "first set",              "second set, longer"};

  Plan plan(const std::filesystem::path& src, const std::filesystem::path& dst) const {
    Plan p;
    for (std::size_t i = 0; i < names.size(); ++i) {
      write_file(src / names[i], contents[i]);
      p.push_back({PlanItem::Copy{src / names[i], dst / names[i], contents[i].size()}});
    }
    return p;
  }
};

}  // namespace quorvel::test
