// The profile store on disk: the folder from APPDATA, the listing's filter and order, save,
// load and delete, and a save that fails half-way leaving the earlier profile intact.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "commands/profile_store.h"
#include "commands/selection_json.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// The schema argument lets a test tell two saves under the same name apart by their content.
Selection sample(std::uint32_t schema = 2) {
  Selection s;
  s.schema = schema;
  s.source = "D:\\Velarro";
  s.destination = "E:\\";
  s.options.min_wheel_media = true;
  s.wheels["MAME"] = WheelSel{true, {{"Video", false}}, {}};
  return s;
}

// This lists every entry by bare name in sorted order, hidden files and links included, so tests
// can assert that no temporary or stray file was left.
std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The folder is APPDATA joined with Quorvel/profiles. An unset value and one that is not valid
// UTF-8 both read as "not set". An empty value gives a relative path, and a trailing slash adds no
// extra separator.
TEST(ProfileFolder, ComesFromAppdata) {
  EXPECT_EQ(profile_folder_for(std::nullopt).error(), AppError::other("APPDATA not set"));
  EXPECT_EQ(profile_folder_for(std::string("/home/u\xFF")).error(), AppError::other("APPDATA not set"));
  EXPECT_EQ(*profile_folder_for(std::string("")), fs::path("Quorvel/profiles"));
  EXPECT_EQ(*profile_folder_for(std::string("/cfg")), fs::path("/cfg/Quorvel/profiles"));
  EXPECT_EQ(*profile_folder_for(std::string("/cfg/")), fs::path("/cfg/Quorvel/profiles"));
}

// profiles_dir reads APPDATA and also creates the folder. A second call on an existing folder
// still succeeds.
TEST(ProfileFolder, IsCreatedWhereAppdataPoints) {
  TempDir tmp;
  {
    test::ScopedEnv env("APPDATA", std::nullopt);
    EXPECT_EQ(profiles_dir().error(), AppError::other("APPDATA not set"));
  }
  {
    test::ScopedEnv env("APPDATA", (tmp / "cfg").string());
    auto dir = profiles_dir();
    ASSERT_TRUE(dir);
    EXPECT_EQ(*dir, tmp / "cfg" / "Quorvel" / "profiles");
    EXPECT_TRUE(fs::is_directory(*dir));
    EXPECT_TRUE(profiles_dir());  // an existing folder is no error
  }
  {
    // An empty APPDATA yields a relative path, so the folder is created under the current working
    // directory.
    test::ScopedEnv env("APPDATA", "");
    test::ScopedWorkingDir cwd(tmp / "cfg");
    auto dir = profiles_dir();
    ASSERT_TRUE(dir);
    EXPECT_EQ(*dir, fs::path("Quorvel/profiles"));
    EXPECT_TRUE(fs::is_directory(tmp / "cfg" / "Quorvel" / "profiles"));
  }
  {
    // When APPDATA names a regular file, the folder cannot be created below it. The Io error
    // carries the full intended path and the system's error number.
    write_file(tmp / "file", "x");
    test::ScopedEnv env("APPDATA", (tmp / "file").string());
    auto dir = profiles_dir();
    ASSERT_FALSE(dir);
    auto* io = std::get_if<AppError::Io>(&dir.error().value);
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->path, (tmp / "file" / "Quorvel" / "profiles").string());
    EXPECT_NE(io->message.find("(os error "), std::string::npos) << io->message;
  }
}

// A file holds a profile only when it ends in lower-case ".json" and its stem is neither empty nor
// starts with a dot. The stem is the name, so "x.json.json" lists as "x.json". A byte that is not
// UTF-8 is replaced in the listed name.
TEST(ProfileList, FileNamesThatHoldProfiles) {
  struct Case {
    std::string file;
    std::optional<std::string> name;
  } cases[] = {
      {"x.json", "x"},           {"x.json.json", "x.json"}, {"a .json", "a "},
      {"x.JSON", std::nullopt},  {"x.Json", std::nullopt},  {".json", std::nullopt},
      {"..json", std::nullopt},  {".x.json", std::nullopt}, {"x.json.bak", std::nullopt},
      {"x.txt", std::nullopt},   {"json", std::nullopt},    {"\xFFz.json", "\xEF\xBF\xBDz"},
  };
  for (const auto& c : cases) EXPECT_EQ(profile_name_of(c.file), c.name) << c.file;
}

// A folder that does not exist, or a path that is a plain file, lists as empty rather than
// failing. Sorting is by bytes, so "B" precedes "a", and "a b" precedes "ab" because space sorts
// before 'b'. The folder and the dangling link are left out, while a link to a real profile is
// listed.
TEST(ProfileList, FiltersAndSortsByBytes) {
  TempDir tmp;
  auto dir = tmp / "profiles";
  EXPECT_EQ(*list_profiles(dir), std::vector<std::string>{});  // no folder yet
  fs::create_directories(dir);
  EXPECT_EQ(*list_profiles(dir), std::vector<std::string>{});
  for (std::string f : {"ab.json", "a b.json", "a.json", "B.json", "x.json.json", ".work.json", "x.JSON", "x.Json",
                        ".json", "..json", ".x.json", "x.json.bak", "x.txt"})
    write_file(dir / f, "{}");
  fs::create_directory(dir / "folder.json");
  fs::create_symlink(dir / "missing-target", dir / "dangling.json");
  fs::create_symlink(dir / "ab.json", dir / "linked.json");
  auto names = list_profiles(dir);
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, (std::vector<std::string>{"B", "a", "a b", "ab", "linked", "x.json"}));
  write_file(tmp / "plain-file", "x");
  EXPECT_EQ(*list_profiles(tmp / "plain-file"), std::vector<std::string>{});
}

// Saving creates the folder, replaces an existing profile in place, and leaves only the final
// .json files. A name starting with a dot is saved and loads back, but it is not listed.
TEST(ProfileSave, WritesThePrettyFormAndReplaces) {
  TempDir tmp;
  auto dir = tmp / "p";
  ASSERT_TRUE(save_profile(dir, "work", sample(1)));  // creates the folder itself
  EXPECT_EQ(read_file(dir / "work.json"), selection_to_pretty_json(sample(1)));
  ASSERT_TRUE(save_profile(dir, "work", sample(2)));
  EXPECT_EQ(read_file(dir / "work.json"), selection_to_pretty_json(sample(2)));
  ASSERT_TRUE(save_profile(dir, "a ", sample()));
  ASSERT_TRUE(save_profile(dir, ".hidden", sample()));
  EXPECT_EQ(files_in(dir), (std::vector<std::string>{".hidden.json", "a .json", "work.json"}));  // no leftovers
  EXPECT_EQ(*list_profiles(dir), (std::vector<std::string>{"a ", "work"}));
  EXPECT_EQ(*load_profile(dir, ".hidden"), sample());
}

// Two hundred extra wheels push the text well past the 64-byte file-size limit set below, so the
// replacing write has to fail part-way.
TEST(ProfileSave, AFailedWriteLeavesTheEarlierProfile) {
  TempDir tmp;
  auto dir = tmp / "p";
  ASSERT_TRUE(save_profile(dir, "work", sample()));
  const std::string before = read_file(dir / "work.json");

  Selection big = sample();
  for (int i = 0; i < 200; ++i) big.wheels["wheel " + std::to_string(i)] = WheelSel{true, {}, {}};
  // Let the system refuse every write beyond a few bytes, as a full disk would.
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit{};
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  rlimit small = old_limit;
  small.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // With SIGXFSZ ignored, exceeding RLIMIT_FSIZE makes the write return an error instead of
  // stopping the process. The limit and handler are restored right after, before any check runs.
  auto saved = save_profile(dir, "work", big);
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(saved);
  auto* io = std::get_if<AppError::Io>(&saved.error().value);
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->path, (dir / "work.json").string());
  EXPECT_EQ(read_file(dir / "work.json"), before);
  EXPECT_EQ(files_in(dir), std::vector<std::string>{"work.json"});
}

// As a direct write would: the link stays a link and the file it names gets the selection,
// written through a temporary beside that file.
TEST(ProfileSave, ThroughALinkWritesTheLinkedFile) {
  TempDir tmp;
  auto dir = tmp / "p";
  fs::create_directories(dir);
  fs::create_directories(tmp / "elsewhere");
  write_file(tmp / "elsewhere" / "real.json", "old");
  fs::create_symlink(tmp / "elsewhere" / "real.json", dir / "absolute.json");
  fs::create_symlink("../elsewhere/real.json", dir / "relative.json");
  fs::create_symlink("absolute.json", dir / "chain.json");
  fs::create_symlink(tmp / "elsewhere" / "new.json", dir / "dangling.json");
  // The cases cover an absolute link, a relative link, a link to a link, and a link to a file that
  // does not exist yet; the last one creates new.json. In each case the link must remain a link
  // and its target must receive the text.
  for (std::string name : {"absolute", "relative", "chain", "dangling"}) {
    SCOPED_TRACE(name);
    Selection sel = sample();
    sel.source = name;
    ASSERT_TRUE(save_profile(dir, name, sel));
    EXPECT_TRUE(fs::is_symlink(dir / (name + ".json")));
    auto target = fs::canonical(dir / (name + ".json"));
    EXPECT_EQ(target.parent_path(), fs::canonical(tmp / "elsewhere"));
    EXPECT_EQ(read_file(target), selection_to_pretty_json(sel));
    EXPECT_EQ(*load_profile(dir, name), sel);
  }
  EXPECT_EQ(files_in(tmp / "elsewhere"), (std::vector<std::string>{"new.json", "real.json"}));
  EXPECT_EQ(files_in(dir), (std::vector<std::string>{"absolute.json", "chain.json", "dangling.json", "relative.json"}));

  // Two links naming each other never resolve. The save fails with kind "io" and the link remains.
  fs::create_symlink("loop-b.json", dir / "loop-a.json");
  fs::create_symlink("loop-a.json", dir / "loop-b.json");
  auto looped = save_profile(dir, "loop-a", sample());
  ASSERT_FALSE(looped);
  EXPECT_EQ(looped.error().kind(), std::string("io"));
  EXPECT_TRUE(fs::is_symlink(dir / "loop-a.json"));
}

// Permission bits bind only for a user other than root.
TEST(ProfileSave, AProfileTheUserMayNotWriteIsRefusedAndKept) {
  TempDir tmp;
  auto dir = tmp / "p";
  ASSERT_TRUE(save_profile(dir, "locked", sample(1)));
  ASSERT_TRUE(save_profile(dir, "open", sample(1)));
  const std::string before = read_file(dir / "locked.json");
  test::open_tree_to_others(tmp.path());
  // The folder is the other user's to write: only the file's own mode stands in the way.
  fs::permissions(dir, fs::perms::all);
  // The folder grants every permission, so the only thing that can refuse locked.json is its
  // read-only mode. open.json has every bit set and must be saved.
  fs::permissions(dir / "locked.json", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(dir / "open.json", fs::perms::all);

  // run_unprivileged returns the lambda's string, or nothing when the run failed. The string
  // records both outcomes so one comparison checks them together.
  auto text = test::run_unprivileged([&] {
    auto locked = save_profile(dir, "locked", sample(2));
    std::string out = locked ? "saved" : std::string(locked.error().kind()) + " " + std::get<AppError::Io>(locked.error().value).message;
    out += save_profile(dir, "open", sample(2)) ? ", open saved" : ", open refused";
    return out;
  });
  ASSERT_TRUE(text.has_value()) << "the unprivileged run failed";
  EXPECT_EQ(*text, "io Permission denied (os error 13), open saved");
  EXPECT_EQ(read_file(dir / "locked.json"), before);
  EXPECT_EQ(read_file(dir / "open.json"), selection_to_pretty_json(sample(2)));
  EXPECT_EQ(files_in(dir), (std::vector<std::string>{"locked.json", "open.json"}));
}

TEST(ProfileSave, RefusedNamesAndTargetsChangeNothing) {
  TempDir tmp;
  auto dir = tmp / "p";
  // keep.json is the file that the escaping names such as "../keep" aim at. Every refused name
  // must report kind "other" and leave it unchanged.
  ASSERT_TRUE(save_profile(dir, "keep", sample()));
  for (std::string name : {"", "a/b", "../keep", "..\\keep", "x:y"})
    EXPECT_EQ(save_profile(dir, name, sample(7)).error().kind(), std::string("other")) << name;

  // A folder already standing at the target name is not replaced. The Io error names its path and
  // the folder is still there.
  fs::create_directory(dir / "folder.json");
  auto onto_folder = save_profile(dir, "folder", sample());
  ASSERT_FALSE(onto_folder);
  EXPECT_EQ(std::get<AppError::Io>(onto_folder.error().value).path, (dir / "folder.json").string());
  EXPECT_TRUE(fs::is_directory(dir / "folder.json"));

  // A NUL would cut the file name short on its way to the system.
  auto with_nul = save_profile(dir, std::string("keep\0x", 6), sample(7));
  // This name passes the name check, which allows NUL, but the path cannot reach the system whole,
  // so the failure is kind "io".
  ASSERT_FALSE(with_nul);
  EXPECT_EQ(with_nul.error().kind(), std::string("io"));

  EXPECT_EQ(files_in(dir), (std::vector<std::string>{"folder.json", "keep.json"}));
  EXPECT_EQ(read_file(dir / "keep.json"), selection_to_pretty_json(sample()));
  // Only p sits in the temporary folder, so no refused name wrote anything outside the profile
  // folder.
  EXPECT_EQ(files_in(tmp.path()), std::vector<std::string>{"p"});
}

TEST(ProfileLoad, ReadsBackAndReportsWhatFails) {
  TempDir tmp;
  auto dir = tmp / "p";
  ASSERT_TRUE(save_profile(dir, "work", sample(1)));
  EXPECT_EQ(*load_profile(dir, "work"), sample(1));

  auto missing = load_profile(dir, "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(std::get<AppError::Io>(missing.error().value).path, (dir / "nope.json").string());

  write_file(dir / "broken.json", "{\n  \"schema\": 2,\n  \"schema\": 2\n}");
  auto broken = load_profile(dir, "broken");
  ASSERT_FALSE(broken);
  auto* parse = std::get_if<AppError::Parse>(&broken.error().value);
  ASSERT_NE(parse, nullptr);
  EXPECT_EQ(parse->file, (dir / "broken.json").string());
  EXPECT_EQ(parse->message, "duplicate field `schema` at line 3 column 10");

  fs::create_directory(dir / "folder.json");
  EXPECT_EQ(load_profile(dir, "folder").error().kind(), std::string("io"));
  EXPECT_EQ(load_profile(dir, "a/b").error(), AppError::other("invalid profile name: \"a/b\""));
}

TEST(ProfileDelete, RemovesFilesOnly) {
  TempDir tmp;
  auto dir = tmp / "p";
  ASSERT_TRUE(save_profile(dir, "work", sample()));
  ASSERT_TRUE(save_profile(dir, "readonly", sample()));
  // Even with write permission removed from the file, the delete below must succeed.
  fs::permissions(dir / "readonly.json", fs::perms::owner_read | fs::perms::group_read);

  EXPECT_TRUE(delete_profile(dir, "work"));
  EXPECT_TRUE(delete_profile(dir, "readonly"));
  // A name that was never saved deletes without error. A folder at the name is kept and reported
  // as an Io error on its path.
  EXPECT_TRUE(delete_profile(dir, "never-saved"));
  EXPECT_EQ(files_in(dir), std::vector<std::string>{});

  fs::create_directory(dir / "folder.json");
  auto folder = delete_profile(dir, "folder");
  ASSERT_FALSE(folder);
  EXPECT_EQ(std::get<AppError::Io>(folder.error().value).path, (dir / "folder.json").string());
  EXPECT_TRUE(fs::is_directory(dir / "folder.json"));

  EXPECT_EQ(delete_profile(dir, "").error(), AppError::other("invalid profile name: \"\""));
}

// A stop ends the process at once, so a save may leave its hidden temporary behind.
TEST(ProfileTemporaries, NamesThatASaveLeaves) {
  // A temporary is ".qv-" followed either by a name with a non-empty stem and ".json", or by
  // exactly 32 lower-case hex digits, as in these cases. Thirty-one characters or upper case do
  // not count.
  struct Case {
    std::string name;
    bool temporary;
  } cases[] = {
      {".qv-work.json", true},
      {".qv-.hidden.json", true},
      {".qv-" + std::string(32, 'f'), true},  // the hashed name of a long one
      {".qv-0123456789abcdef0123456789abcdef", true},
      {"work.json", false},
      {".qv-work.txt", false},
      {".qv-.json", false},
      {".qv-" + std::string(31, 'f'), false},
      {".qv-" + std::string(32, 'F'), false},
      {"qv-work.json", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_profile_temporary(c.name), c.temporary) << c.name;
}

TEST(ProfileTemporaries, TheNextSaveAndTheStartUpSweepRemoveThem) {
  TempDir tmp;
  auto dir = tmp / "p";
  ASSERT_TRUE(save_profile(dir, "work", sample()));
  write_file(dir / ".qv-work.json", "{ half a profi");
  write_file(dir / ".qv-other.json", "{ half");
  ASSERT_TRUE(save_profile(dir, "work", sample(1)));
  EXPECT_EQ(files_in(dir), (std::vector<std::string>{".qv-other.json", "work.json"}));
  EXPECT_EQ(*load_profile(dir, "work"), sample(1));

  // At start-up every regular temporary goes; profiles, other files, and a folder or a link of
  // such a name stay.
  write_file(dir / (".qv-" + std::string(32, 'a')), "x");
  write_file(dir / "notes.txt", "x");
  fs::create_directory(dir / ".qv-folder.json");
  fs::create_symlink(dir / "work.json", dir / ".qv-link.json");
  // The sweep removes only regular temporaries, which here is the 32-character one. A folder or
  // link with a temporary's name, other files and the profile itself stay, and the profile still
  // loads.
  remove_profile_temporaries(dir);
  EXPECT_EQ(files_in(dir), (std::vector<std::string>{".qv-folder.json", ".qv-link.json", "notes.txt", "work.json"}));
  EXPECT_EQ(*load_profile(dir, "work"), sample(1));
  remove_profile_temporaries(tmp / "missing");  // nothing to do, nothing fails
}

}  // namespace
}  // namespace quorvel
