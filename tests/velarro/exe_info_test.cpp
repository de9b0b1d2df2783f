// The INI syntax of the settings files and the [exe info] values read from them.
#include "velarro/exe_info.h"

#include <gtest/gtest.h>

#include "support/installation_builder.h"
#include "velarro/ini_reader.h"

namespace quorvel::velarro {
namespace {

// An expected empty string covers both a missing key and an empty value.
struct ExeInfoCase {
  const char* label;
  std::string text;
  std::string rompath;
  std::string romextension;
};

// Every case must parse; together they fix the reader's rules: header names match in any case
// after trimming but inner blanks must match exactly, only the first [exe info] section counts,
// the last key wins in any case, comments sit only in the first column, and values keep quotes,
// ';' and '#'.
TEST(ExeInfo, ReadsTheFirstExeInfoSection) {
  const ExeInfoCase cases[] = {
      {"values kept as written", "[Exe Info]\nRomPath=D:\\Roms\\A|E:\\B\nRomExtension=zip|7z\n", "D:\\Roms\\A|E:\\B",
       "zip|7z"},
      {"upper-case header", "[EXE INFO]\nrompath=x\n", "x", ""},
      {"header name trimmed", "[  exe info\t]\nrompath=x\n", "x", ""},
      {"two blanks do not match", "[exe  info]\nrompath=x\n", "", ""},
      {"only the first section counts", "[exe info]\nrompath=a\n[exe info]\nrompath=b\nromextension=z\n", "a", ""},
      {"last key wins, any case", "[exe info]\nrompath=a\nROMPATH=b\n", "b", ""},
      {"quotes stay", "[exe info]\nrompath=\"D:\\Roms\"\n", "\"D:\\Roms\"", ""},
      {"keys before the first header are not a section", "rompath=a\n[other]\nrompath=b\n", "", ""},
      {"no section at all", "", "", ""},
      {"colon separator and blanks", "[exe info]\n  rompath :   D:\\x  \n", "D:\\x", ""},
      {"value runs to CR", "[exe info]\r\nrompath=a b\r\nromextension=zip\r\n", "a b", "zip"},
      {"backslash before CR stays", "[exe info]\r\nrompath=D:\\Roms\\\r\n", "D:\\Roms\\", ""},
      {"backslash before LF joins lines", "[exe info]\nrompath=D:\\Ro\\\nms\n", "D:\\Roms", ""},
      {"comment in first column", "[exe info]\n;rompath=a\n#rompath=b\nrompath=c\n", "c", ""},
      {"indented ; begins a key", "[exe info]\n  ;rompath=a\n", "", ""},
      {"key joins the next line", "[exe info]\nnoise\nrompath=a\n", "", ""},
      {"text after ] is the next item", "[exe info]rompath=a\n", "a", ""},
      {"empty value", "[exe info]\nrompath=\nromextension=  \n", "", ""},
      {"byte-order mark skipped", "\xEF\xBB\xBF[exe info]\nrompath=a\n", "a", ""},
      {"value keeps ; and #", "[exe info]\nrompath=a;b#c\n", "a;b#c", ""},
      {"Unicode blanks trimmed", "[exe info]\nrompath=\xE3\x80\x80" "a\xC2\xA0\n", "a", ""},
      {"other section between", "[x]\nrompath=q\n[Exe info]\nromextension=7z\n", "", "7z"},
  };
  // ASSERT stops at the first case that fails to parse and prints its label and error text.
  for (const auto& c : cases) {
    auto info = parse_exe_info(c.text);
    ASSERT_TRUE(info.has_value()) << c.label << ": " << info.error().text();
    EXPECT_EQ(info->rompath, c.rompath) << c.label;
    EXPECT_EQ(info->romextension, c.romextension) << c.label;
  }
}

TEST(ExeInfo, SyntaxErrorsFailTheLoadWithWhereAndWhat) {
  struct Case {
    const char* label;
    std::string text;
    // The whole ParseError is compared, so both the offset and the message must match.
    ParseError error;
  } cases[] = {
      {"header without ]", "[exe info\nrompath=a\n", {20, "section header without ']'"}},
      {"comment directly after ]", "[exe info];note\nrompath=a\n", {10, "comment directly after a section header"}},
      {"equals without key", "[exe info]\n=a\n", {11, "'=' or ':' without a key"}},
      {"key without separator at the end", "[exe info]\nrompath", {18, "key without '=' or ':'"}},
      {"invalid UTF-8", "[exe info]\nrompath=\xFF\xFE\n", {0, "file is not valid UTF-8"}},
      {"continued line leaves no key", "[exe info]\n\\\n=a\n", {13, "'=' or ':' without a key"}},
  };
  for (const auto& c : cases) {
    auto info = parse_exe_info(c.text);
    ASSERT_FALSE(info.has_value()) << c.label;
    EXPECT_EQ(info.error(), c.error) << c.label << ": " << info.error().text();
  }
}

// The raw reader merges nothing: keys before any header form an unnamed section, a repeated header
// starts a new section, and "k" and "K" stay separate entries in their order.
TEST(IniReader, KeepsRepeatedSectionsAndKeysApart) {
  auto doc = parse_ini("a=1\n[s]\nk=1\nK=2\n[s]\nk=3\n");
  ASSERT_TRUE(doc.has_value());
  ASSERT_EQ(doc->sections.size(), 3u);
  EXPECT_EQ(doc->sections[0], (IniSection{std::nullopt, {{"a", "1"}}}));
  EXPECT_EQ(doc->sections[1], (IniSection{"s", {{"k", "1"}, {"K", "2"}}}));
  EXPECT_EQ(doc->sections[2], (IniSection{"s", {{"k", "3"}}}));
}

TEST(ExeInfo, ReadsFilesAndReportsLoadFailures) {
  test::InstallationBuilder b;
  // The builder writes the file, so the values read back must equal its arguments exactly.
  auto ok = b.settings_ini("Settings", "MAME", "D:\\Roms", "zip");
  auto info = read_exe_info(ok);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(*info, (ExeInfo{"D:\\Roms", "zip"}));

  // A missing file, a folder in the file's place and content that fails to parse all give an error
  // rather than empty values.
  EXPECT_FALSE(read_exe_info(b.root() / "Settings/missing.ini").has_value());
  EXPECT_FALSE(read_exe_info(b.folder("Settings/folder.ini")).has_value());
  auto bad = b.settings_ini_raw("Settings", "Bad", "[exe info]\nrompath=\xC3(\n");
  EXPECT_FALSE(read_exe_info(bad).has_value());
}

}  // namespace
}  // namespace quorvel::velarro
