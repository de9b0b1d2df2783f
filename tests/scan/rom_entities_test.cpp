// The ROM entity listing: resolution afresh, entity kinds and sizes, extension matches, order,
// and the reply text.
#include "scan/rom_entities.h"

#include <sys/stat.h>

#include <expected>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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

// The picker's order, on the compact list itself: ASCII letters folded, every other byte as it
// is (unsigned, so UTF-8 after ASCII), a prefix first, names equal but for case in the order
// they came; each entity keeps its own fields through the sort.
TEST(RomEntities, CompactListSortsByFoldedNameAndKeepsEachEntityWhole) {
  RomEntityList list{file_entity("b.zip", 1, true),     file_entity("\xc3\xa9.zip", 2, true),
                     dir_entity("a", 3, 7),             file_entity("A.zip", 4, false),
                     file_entity("Zeta.zip", 5, true),  file_entity("a.zip", 6, true),
                     file_entity("alpha.zip", 7, false), dir_entity("_x", 8, 1)};
  list.set_totals(2, 30, 70);
  list.sort_by_name();
  // "_" (0x5F) stands between the capitals and the small letters: folded, before them all.
  const std::vector<RomEntity> want = {dir_entity("_x", 8, 1),            dir_entity("a", 30, 70),
                                       file_entity("A.zip", 4, false),     file_entity("a.zip", 6, true),
                                       file_entity("alpha.zip", 7, false), file_entity("b.zip", 1, true),
                                       file_entity("Zeta.zip", 5, true),   file_entity("\xc3\xa9.zip", 2, true)};
  EXPECT_EQ(list, want);
  EXPECT_EQ(list.name(7), "\xc3\xa9.zip");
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

// The reply as the JSON library wrote it member by member, which the page has always read: the
// text written by hand must be the same, byte for byte, or fail with the same text.
std::expected<std::string, std::string> library_reply(const RomEntitiesReply& reply) {
  nlohmann::ordered_json sources = nlohmann::ordered_json::array();
  for (const auto& s : reply.sources) {
    nlohmann::ordered_json entities = nlohmann::ordered_json::array();
    for (const auto& e : s.entities) {
      nlohmann::ordered_json o;
      o["kind"] = e.kind == RomEntity::Kind::File ? "file" : "dir";
      o["name"] = e.name;
      o["size"] = e.size;
      if (e.kind == RomEntity::Kind::File) o["matches_rom_ext"] = e.matches_rom_ext;
      else o["file_count"] = e.file_count;
      entities.push_back(std::move(o));
    }
    nlohmann::ordered_json o;
    o["root_path"] = s.root_path.native();
    o["folder_key"] = s.folder_key;
    o["rom_ext"] = s.rom_ext;
    o["entities"] = std::move(entities);
    sources.push_back(std::move(o));
  }
  nlohmann::ordered_json out;
  out["sources"] = std::move(sources);
  try {
    return out.dump();
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

// Names on disk of every kind the text must carry: UTF-8, bytes that are not UTF-8 (shown as
// U+FFFD, one for each bad sequence), quotes and backslashes, control characters, DEL; as files,
// folders and links.
TEST(RomEntitiesReply, SameTextAsTheLibraryOnATableOfNames) {
  InstallationBuilder b;
  const std::vector<std::string> names = {
      "Pok\xc3\xa9mon \xe2\x80\x94 \xf0\x9f\x8e\xae.zip",  // two-, three- and four-byte characters
      "bad \xff\xfe end.zip",                                  // two bad bytes
      "cut \xe2\x80.zip",                                      // a sequence cut short
      "surrogate \xed\xa0\x80.zip",                            // no character at all
      "say \"hi\" \\ there.zip",
      "ctl \x01\x08\x09\x0a\x0c\x0d\x1f\x7f.zip",
      "plain.7z",
      "empty.zip",
  };
  fs::path roms = b.folder(b.base() / "roms");
  for (const auto& n : names) b.file(roms / n, n == "empty.zip" ? 0 : n.size());
  b.rom_folder(roms / "Folder \xc3\xa9 \xff \"q\"", {{"inner.bin", 3}, {"deeper/x.bin", 4}});
  b.rom_folder(b.base() / "elsewhere", {{"t.bin", 5}});
  b.symlink(b.base() / "elsewhere", roms / "link to folder \x02");
  b.symlink(roms / names[0], roms / "link to file \xc3\xa9.zip");
  b.symlink(b.base() / "gone", roms / "dangling.zip");
  ASSERT_EQ(::mkfifo((roms / "pipe.zip").c_str(), 0600), 0);
  b.settings_ini("Settings", "W", roms.string(), "zip|7z");

  RomEntitiesReply reply = list_rom_entities(b.root(), "W");
  ASSERT_EQ(reply.sources.size(), 1u);
  // Every name but the dangling link and the pipe.
  ASSERT_EQ(reply.sources[0].entities.size(), names.size() + 3);
  auto text = rom_entities_reply(reply);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, library_reply(reply).value());
  EXPECT_NE(text->find("\"name\":\"bad \xef\xbf\xbd\xef\xbf\xbd end.zip\""), std::string::npos) << *text;
  EXPECT_NE(text->find("\"name\":\"ctl \\u0001\\b\\t\\n\\f\\r\\u001f\x7f.zip\""), std::string::npos) << *text;
  EXPECT_NE(text->find(R"({"kind":"file","name":"empty.zip","size":0,"matches_rom_ext":true})"), std::string::npos);
  EXPECT_NE(text->find(R"({"kind":"dir","name":"link to folder \u0002","size":5,"file_count":1})"), std::string::npos);
}

// A source text that is not UTF-8 fails the reply with the library's own words, whichever
// member it is and wherever the bad byte stands.
TEST(RomEntitiesReply, TextThatIsNotUtf8FailsAsTheLibraryDoes) {
  const RomSourceListing good{"/roms/A", "/roms/a", "zip", {file_entity("a.zip", 1, true)}};
  struct Case {
    const char* what;
    RomSourceListing source;
  } cases[] = {
      {"root path", {"/roms/\xff", "/roms/a", "zip", {}}},
      {"root path, cut short at its end", {"/roms/\xc3", "/roms/a", "zip", {}}},
      {"folder key", {"/roms/A", "/r\xed\xa0\x80", "zip", {}}},
      {"ROM extensions", {"/roms/A", "/roms/a", "zip|\xfe", {}}},
  };
  for (const auto& c : cases) {
    RomEntitiesReply r;
    r.sources = {good, c.source};
    auto text = rom_entities_reply(r);
    ASSERT_FALSE(text) << c.what;
    EXPECT_EQ(text.error(), library_reply(r).error()) << c.what;
  }
}

// Folders are totalled each on its own, also when there are many of them.
TEST(RomEntities, ManyFoldersEachWithItsOwnTotals) {
  InstallationBuilder b;
  fs::path roms = b.folder(b.base() / "roms");
  std::vector<RomEntity> want;
  for (int i = 0; i < 40; ++i) {
    const std::string name = fmt::format("game{:02}", i);
    std::vector<test::FileEntry> files;
    for (int f = 0; f <= i % 5; ++f) files.push_back({fmt::format("d{}/f{}.bin", f % 2, f), std::size_t(i + f + 1)});
    b.rom_folder(roms / name, files);
    std::uint64_t bytes = 0;
    for (const auto& f : files) bytes += f.size;
    want.push_back(dir_entity(name, bytes, files.size()));
  }
  b.settings_ini("Settings", "W", roms.string(), "zip");
  auto reply = list_rom_entities(b.root(), "W");
  ASSERT_EQ(reply.sources.size(), 1u);
  EXPECT_EQ(reply.sources[0].entities, want);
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
