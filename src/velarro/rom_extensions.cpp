// Parses the "|"-separated extension list of a wheel's settings.
#include "velarro/rom_extensions.h"

#include "velarro/ascii_case.h"
#include "velarro/split_list.h"

namespace quorvel::velarro {

std::vector<std::string> parse_rom_extensions(std::string_view romextension) {
  std::vector<std::string> out = split_bar_list(romextension);
  for (std::string& ext : out) ext = ascii_lowercase(ext);
  return out;
}

}  // namespace quorvel::velarro
