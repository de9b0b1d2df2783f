// Display text: valid UTF-8 passes unchanged; each invalid sequence becomes one U+FFFD.
#include <gtest/gtest.h>

#include "platform/os_error.h"
#include "platform/text.h"

namespace quorvel {
namespace {

// The UTF-8 form of U+FFFD; expected outputs are built by joining copies of it, so the number of
// marks in a case is the number of invalid sequences the input must be found to have.
constexpr const char* R = "\xEF\xBF\xBD";

// A cut-off prefix of a valid sequence is one mark ("\xE2\x82" gives one). Bytes that no valid
// sequence can continue are each a sequence of their own, so "\xF4\x90\x80\x80" gives four, since
// 0x90 cannot follow 0xF4.
TEST(LossyUtf8, ReplacesEachMaximalInvalidSequenceOnce) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xF0\x9F\x8E\xAE game", "\xF0\x9F\x8E\xAE game"},
      {"a\xFF" "b", std::string("a") + R + "b"},
      {"\xC3", R},                                   // truncated at the end
      {"\xE2\x82", R},                               // truncated three-byte sequence: one mark
      {"\xE2\x82x", std::string(R) + "x"},
      {"\xED\xA0\x80", std::string(R) + R + R},      // a surrogate is three bad bytes
      {"\xC0\xAF", std::string(R) + R},              // overlong
      {"\xF4\x90\x80\x80", std::string(R) + R + R + R},  // above U+10FFFF
      {"\x80\x80", std::string(R) + R},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lossy_utf8(c.in), c.out) << c.in;
    // Checked against the same table, so a case counts as valid exactly when lossy_utf8 leaves it
    // unchanged, and the two functions must agree on every input.
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
  }
}

TEST(AppendEscaped, ShortFormsForTheirSixCharactersHexForAnyOther) {
  struct Case {
    char32_t c;
    std::string out;
  } cases[] = {
      {U'\\', R"(\\)"}, {U'"', R"(\")"},     {U'\t', R"(\t)"},       {U'\r', R"(\r)"},
      {U'\n', R"(\n)"},  {0, R"(\0)"},        {0x1, R"(\u{1})"},     {0x7f, R"(\u{7f})"},
      {U'a', R"(\u{61})"}, {0x200b, R"(\u{200b})"}, {0x10ffff, R"(\u{10ffff})"},
  };
  for (const auto& c : cases) {
    std::string out = "x";
    append_escaped(out, c.c);
    EXPECT_EQ(out, std::string("x").append(c.out)) << static_cast<std::uint32_t>(c.c);
  }
}

TEST(OsErrorText, CarriesTheSystemTextAndTheCode) {
  // This relies on the C library's message wording and on ENOENT being 2 and EACCES being 13.
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(std::make_error_code(std::errc::permission_denied)), "Permission denied (os error 13)");
}

}  // namespace
}  // namespace quorvel
