// The ROM entity listing: resolution afresh, entity kinds and sizes, extension matches, order,
// and the reply text.
#include "scan/rom_entities.h"

#include <gtest/gtest.h>

#include "support/scan_test_support.h"
#include "support/installation_builder.h"
#include "support/unprivileged.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using test::InstallationBuilder;

RomEntity file_entity(std::string name, std::uint64_t size, bool matches) {
  return {RomEntity::Kind::File, std::move(name), size, matches, 0};
}
RomEntity dir_entity(std::string name, std::uint64_t size, std::uint64_t count) {
  return {RomEntity::Kind::Dir, std::move(name), size, false, count};
}

TEST(RomEntities, ListsEachResolvedFolderSorted) {
  InstallationBuilder b;
  fs::path roms = b.rom_folder(b.base() / "Roms/MAME",
                               {{"b.zip", 1}, {"A.zip", 2}, {"Zeta.7Z", 4}, {"alpha.zip.bak", 5},
                                {"archive.tar.gz", 6}, {"Set/x/y.bin", 7}, {"Set/z.bin", 8}});
  b.folder(roms / "Empty/deeper");
  b.rom_folder(b.base() / "target", {{"t1", 10}, {"t2/t3", 20}});
  b.symlink(b.base() / "target", roms / "Junction");
  b.symlink(b.base() / "target/t1", roms / "link.zip");
  b.symlink(b.base() / "gone", roms / "dangling.zip");
  b.settings_ini("Settings", "MAME", "..\\..\\..\\Roms\\MAME|" + roms.string(), "Zip| 7Z |tar.gz|.zip");

  RomEntitiesReply reply = list_rom_entities(b.root(), "MAME");
  ASSERT_EQ(reply.sources.size(), 2u);
  const RomSourceListing& s = reply.sources[0];
  EXPECT_EQ(s.root_path, fs::canonical(roms));
  EXPECT_EQ(s.folder_key, fs::canonical(roms).string());
  EXPECT_EQ(s.rom_ext, "Zip| 7Z |tar.gz|.zip");
  // A link to a file shows the length of its own entry, as the scan's totals see it.
  const std::uint64_t link_length = (b.base() / "target/t1").native().size();
  std::vector<RomEntity> want = {
      file_entity("A.zip", 2, true),
      file_entity("alpha.zip.bak", 5, false),  file_entity("archive.tar.gz", 6, true),
      file_entity("b.zip", 1, true),           dir_entity("Empty", 0, 0),
      dir_entity("Junction", 30, 2),           file_entity("link.zip", link_length, true),
      dir_entity("Set", 15, 2),                file_entity("Zeta.7Z", 4, true),
  };
  EXPECT_EQ(s.entities, want);
  // The same folder named twice is listed twice with the same key.
  EXPECT_EQ(reply.sources[1].folder_key, s.folder_key);
  EXPECT_EQ(reply.sources[1].entities, want);
}

TEST(RomEntities, NoFolderGivesNoSources) {
  InstallationBuilder b;
  EXPECT_TRUE(list_rom_entities(b.root(), "Unknown").sources.empty());
  EXPECT_TRUE(list_rom_entities(b.root(), "..").sources.empty());
  EXPECT_TRUE(list_rom_entities(b.root() / "missing", "W").sources.empty());
}

TEST(RomEntities, LearnedPatternDoesNotApply) {
  InstallationBuilder b;
  fs::path mame = b.rom_folder(b.base() / "Emu/MAME/roms", {{"a.zip", 1}});
  b.rom_folder(b.base() / "Emu/Sega/roms", {{"s.md", 1}});
  b.settings_ini("Settings", "MAME", mame.string());
  EXPECT_EQ(list_rom_entities(b.root(), "MAME").sources.size(), 1u);
  EXPECT_TRUE(list_rom_entities(b.root(), "Sega").sources.empty());
}

TEST(RomEntities, UnreadableFolderIsListedWithoutEntities) {
  InstallationBuilder b;
  fs::path roms = b.rom_folder(b.base() / "roms", {{"a.zip", 1}});
  b.settings_ini("Settings", "W", roms.string(), "zip");
  test::open_tree_to_others(b.base());
  fs::permissions(roms, fs::perms::owner_all | fs::perms::others_exec);  // others may enter, not list
  auto text = test::run_unprivileged([&] {
    auto reply = list_rom_entities(b.root(), "W");
    if (reply.sources.size() != 1) return std::string("sources: ") + std::to_string(reply.sources.size());
    return reply.sources[0].root_path.string() + " " + std::to_string(reply.sources[0].entities.size());
  });
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, fs::canonical(roms).string() + " 0");
}

TEST(RomEntities, ExtensionMatchTable) {
  std::vector<std::string> exts = {"zip", "7z", "tar.gz", ".zip"};
  struct Case {
    const char* name;
    bool match;
  } cases[] = {{"Game.ZIP", true}, {"b.7z", true}, {"game.zip.bak", false}, {"archive.tar.gz", true},
               {"zip", false},     {".zip", true}, {"x..zip", true},       {"nodot", false}};
  for (const auto& c : cases) EXPECT_EQ(matches_rom_extension(c.name, exts), c.match) << c.name;
  EXPECT_FALSE(matches_rom_extension("a.zip", {}));
}

TEST(RomEntitiesReply, KindFirstMembersInOrder) {
  RomEntitiesReply r;
  r.sources.push_back({"/roms/MAME", "/roms/mame", "zip", {file_entity("a.zip", 1, true), dir_entity("S", 2, 3)}});
  auto json = rom_entities_reply(r);
  ASSERT_TRUE(json);
  EXPECT_EQ(*json,
            R"({"sources":[{"root_path":"/roms/MAME","folder_key":"/roms/mame","rom_ext":"zip","entities":[)"
            R"({"kind":"file","name":"a.zip","size":1,"matches_rom_ext":true},{"kind":"dir","name":"S","size":2,"file_count":3}]}]})");
  EXPECT_EQ(rom_entities_reply({}).value(), R"({"sources":[]})");
  r.sources[0].root_path = "/roms/\xff";
  EXPECT_FALSE(rom_entities_reply(r));
}

}  // namespace
}  // namespace quorvel
