// Canonical paths and the Windows verbatim-prefix rule; Unicode trims.
#include "velarro/path_normalizer.h"

#include <gtest/gtest.h>

#include "support/installation_builder.h"
#include "velarro/unicode_text.h"

namespace quorvel::velarro {
namespace {

TEST(PathNormalizer, StripsTheVerbatimPrefixOnlyWhereItIsSafe) {
  // The prefix is removed for drive paths and for \\?\UNC\server\share, which becomes
  // \\server\share. It is kept where the plain form could be read differently: reserved device
  // names (also with an extension), a trailing dot or blank, "..", a doubled backslash, '/', a
  // volume name, a share without its share part, a bare drive, or an overlong path. Names that
  // only begin like device names (console, comx, lpt) are still stripped.
  const std::pair<std::string, std::string> cases[] = {
      {R"(\\?\C:\Roms\MAME)", R"(C:\Roms\MAME)"},
      {R"(\\?\d:\)", R"(d:\)"},
      {R"(\\?\UNC\nas\share\roms)", R"(\\nas\share\roms)"},
      {R"(\\?\UNC\nas\share)", R"(\\nas\share)"},
      {R"(C:\Roms)", R"(C:\Roms)"},
      {R"(\\?\C:\Roms\nul)", R"(\\?\C:\Roms\nul)"},
      {R"(\\?\C:\Roms\COM1.txt)", R"(\\?\C:\Roms\COM1.txt)"},
      {R"(\\?\C:\Roms\trailing.)", R"(\\?\C:\Roms\trailing.)"},
      {R"(\\?\C:\Roms\blank )", R"(\\?\C:\Roms\blank )"},
      {R"(\\?\C:\a\..\b)", R"(\\?\C:\a\..\b)"},
      {R"(\\?\C:\a\\b)", R"(\\?\C:\a\\b)"},
      {R"(\\?\C:\a/b)", R"(\\?\C:\a/b)"},
      {R"(\\?\Volume{1234}\x)", R"(\\?\Volume{1234}\x)"},
      {R"(\\?\UNC\nas)", R"(\\?\UNC\nas)"},
      {R"(\\?\C:)", R"(\\?\C:)"},
      {R"(\\?\C:\)" + std::string(300, 'a'), R"(\\?\C:\)" + std::string(300, 'a')},
      {R"(\\?\C:\console\comx\lpt)", R"(C:\console\comx\lpt)"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(strip_verbatim_prefix(in), out) << in;
}

TEST(PathNormalizer, CanonicalOrSelf) {
  test::InstallationBuilder b;
  auto dir = b.folder("a/b");
  auto link = b.symlink(dir, "link");
  // A link resolves to the canonical path of the folder it points to.
  EXPECT_EQ(normalized_canonical(link), std::filesystem::canonical(dir));
  // canonical_or_self folds "." and ".." for an existing path.
  EXPECT_EQ(canonical_or_self(b.root() / "a/./b/../b"), std::filesystem::canonical(dir));
  EXPECT_EQ(normalized_canonical(b.root() / "missing"), std::nullopt);
  // When no canonical form exists, canonical_or_self returns the input unchanged, even a relative
  // one.
  EXPECT_EQ(canonical_or_self("relative/missing"), std::filesystem::path("relative/missing"));
  // A link loop cannot be made canonical; the path stays as it was.
  b.symlink("loop2", "loop1");
  // loop1 and loop2 point at each other, so following the links never ends and canonicalization
  // fails.
  b.symlink("loop1", "loop2");
  EXPECT_EQ(canonical_or_self(b.root() / "loop1"), b.root() / "loop1");
}

TEST(UnicodeText, TrimsUnicodeWhiteSpace) {
  // No-break space, ideographic space and line separator are trimmed; zero-width space and a lone
  // invalid byte such as \xFF are not, and stop the trim.
  const std::pair<std::string, std::string> cases[] = {
      {"  a b  ", "a b"},
      {"\t\r\n x \n", "x"},
      {"\xC2\xA0\xE3\x80\x80x\xE2\x80\xA8", "x"},  // no-break space, ideographic space, line separator
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},          // zero-width space is not white space
      {"\xFF x \xFF", "\xFF x \xFF"},
      {"   ", ""},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(trim_unicode(in), out) << in;
  EXPECT_EQ(trim_start_unicode("  a  "), "a  ");
  // Lowercasing turns É (C3 89) into é (C3 A9) and leaves backslashes alone.
  EXPECT_EQ(unicode_lowercase("D:\\ROMS\\\xC3\x89MU"), "d:\\roms\\\xC3\xA9mu");
  // Offsets of each character's start, plus the end: 'a' at 0, the two-byte é at 1, the lone \xFF
  // counted as one character at 3, 'b' at 4, end 5. The literal is split so that \xFF does not
  // swallow the 'b' as a hex digit.
  EXPECT_EQ(character_boundaries("a\xC3\xA9\xFF" "b"), (std::vector<std::size_t>{0, 1, 3, 4, 5}));
}

}  // namespace
}  // namespace quorvel::velarro
