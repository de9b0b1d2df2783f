// Speed of the installation readers and rules that run once per file or once per wheel:
// the minimal-media predicate, the main-menu reader, the theme reader and the ROM resolution.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "fs/name_lookup.h"
#include "support/installation_builder.h"
#include "velarro/main_menu_reader.h"
#include "velarro/min_media_rules.h"
#include "velarro/rom_resolver.h"
#include "velarro/theme_artwork.h"

namespace {
using namespace quorvel;

// Each iteration calls excluded_from_min once for each of the eight relative paths below, which
// are given as lists of folder and file names. The timing therefore covers a mix of video, image,
// theme, sound and font paths rather than a single case.
void BM_ExcludedFromMin(benchmark::State& state) {
  const std::vector<std::vector<std::string>> paths = {
      {"Video", "Super Mario.mp4"},           {"Video", "Override Transitions", "a.mp4"},
      {"Images", "Wheel", "Super Mario.png"}, {"Images", "Artwork3", "Super Mario.png"},
      {"Images", "Artwork12", "x.png"},       {"Themes", "Super Mario.zip"},
      {"Sound", "Background Music", "a.mp3"}, {"Fonts", "x.ttf"},
  };
  // The set holds only 1 and 2, so the Artwork3 and Artwork12 paths in the sample carry numbers
  // outside it.
  const velarro::ArtworkSet artwork = {1, 2};
  for (auto _ : state)
    for (const auto& p : paths) benchmark::DoNotOptimize(velarro::excluded_from_min(p, artwork));
  // Items are counted per path (iterations × 8), so the reported rate is calls per second, not
  // loops per second.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(paths.size()));
}
BENCHMARK(BM_ExcludedFromMin);

void BM_ReadMainMenu(benchmark::State& state) {
  test::InstallationBuilder b;
  std::vector<std::string> wheels;
  // With Arg(200), the names run from "Wheel & System 0" to "Wheel & System 199", each carrying an
  // ampersand and spaces.
  for (int i = 0; i < state.range(0); ++i) wheels.push_back("Wheel & System " + std::to_string(i));
  auto file = b.main_menu(wheels);
  for (auto _ : state) benchmark::DoNotOptimize(velarro::read_main_menu_wheels(file));
  // Items are wheels, so the 200 and 5000 cases report a comparable per-wheel rate.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadMainMenu)->Arg(200)->Arg(5000);

void BM_ReadThemeArtwork(benchmark::State& state) {
  test::InstallationBuilder b;
  std::string theme = "<?xml version=\"1.0\"?><Theme>";
  for (int i = 0; i < 200; ++i) theme += "<layer x=\"" + std::to_string(i) + "\" y=\"10\" w=\"100\" h=\"50\"/>";
  theme += "<artwork1 type=\"video\"/><artwork3/></Theme>";
  // The zip pairs a 1 << 20 = 1,048,576-byte background with the 200-layer Theme.xml, so the
  // reader has to get past a large entry to reach the small one.
  auto zip = b.theme_zip("W", {{"Background.png", std::string(1 << 20, 'p')}, {"Theme.xml", theme}});
  for (auto _ : state) benchmark::DoNotOptimize(velarro::read_theme_artwork(zip));
}
BENCHMARK(BM_ReadThemeArtwork);

void BM_ResolveRomPaths(benchmark::State& state) {
  test::InstallationBuilder b;
  auto mame = b.rom_folder(b.base() / "Emu/MAME/roms");
  b.rom_folder(b.base() / "Emu/Nintendo Entertainment System/roms");
  // Only MAME gets a settings file, so each iteration times one wheel that has settings and one
  // that has none.
  b.settings_ini("Settings", "MAME", mame.string(), "zip");
  for (auto _ : state) {
    // A new resolver is made for every iteration, so the two calls share it while nothing carries
    // over to the next iteration.
    velarro::RomResolver r;
    benchmark::DoNotOptimize(velarro::resolve_rom_paths(b.root(), "MAME", r, NameLookup{}));
    benchmark::DoNotOptimize(velarro::resolve_rom_paths(b.root(), "Nintendo Entertainment System", r, NameLookup{}));
  }
}
BENCHMARK(BM_ResolveRomPaths);

void BM_RomPatternNoMatch(benchmark::State& state) {
  // The path is 197 characters long (a 47-character prefix plus 150 'x'), and the wheel name
  // appears nowhere in it.
  const std::string path = "/media/games/arcade/collections/emulators/roms/" + std::string(150, 'x');
  for (auto _ : state) benchmark::DoNotOptimize(velarro::rom_pattern_from(path, "Nintendo Entertainment System"));
}
BENCHMARK(BM_RomPatternNoMatch);

}  // namespace

BENCHMARK_MAIN();
