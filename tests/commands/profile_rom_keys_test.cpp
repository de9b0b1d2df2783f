// A profile's ROM folder choices keyed by another spelling of a scanned folder follow it; what
// matches several keys, or none, or meets a choice of the exact key, stays as saved.
#include "commands/profile_rom_keys.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

RomFolderSel off_but(const std::string& entry) { return {.default_on = false, .overrides = {{entry, true}}}; }

TEST(ProfileRomKeys, AKeyMatchingOneScannedKeyIgnoringCaseIsReadAsThatKey) {
  const std::map<std::string, RomRootIndex> scanned = {
      {"/d/Velarro/ROMs/NeoGeo", {}}, {"/d/ROMs/MAME", {}}, {"/d/ROMs/mame", {}},
      {"/d/ROMs/Émulateur", {}},      {"/d/ROMs/n64", {}},
  };
  Selection sel;
  sel.rom_folder_sel = {
      {"/d/velarro/roms/neogeo", off_but("mslug.zip")},  // one match: moved
      {"/d/roms/Mame", off_but("pacman.zip")},           // two matches: kept as saved
      {"/d/roms/émulateur", off_but("e.bin")},           // beyond ASCII: moved
      {"/d/ROMs/N64", off_but("a.z64")},                 // the exact key is chosen too: kept
      {"/d/ROMs/n64", off_but("b.z64")},
      {"/d/ROMs/gone", off_but("g.zip")},                // no match: kept
      {"/d/ROMs/MAME", off_but("dk.zip")},               // exact: kept
  };
  match_rom_folder_keys(sel, scanned);
  const std::map<std::string, RomFolderSel> want = {
      {"/d/Velarro/ROMs/NeoGeo", off_but("mslug.zip")}, {"/d/roms/Mame", off_but("pacman.zip")},
      {"/d/ROMs/Émulateur", off_but("e.bin")},         {"/d/ROMs/N64", off_but("a.z64")},
      {"/d/ROMs/n64", off_but("b.z64")},               {"/d/ROMs/gone", off_but("g.zip")},
      {"/d/ROMs/MAME", off_but("dk.zip")},
  };
  EXPECT_EQ(sel.rom_folder_sel, want);
}

}  // namespace
}  // namespace quorvel
