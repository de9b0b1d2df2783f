// Letter-case folding as a drive that ignores case compares names.
#include <gtest/gtest.h>

#include "platform/letter_case.h"

namespace quorvel {
namespace {

TEST(FoldLetterCase, FoldsEachCharacterAndKeepsInvalidBytes) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Game.ZIP", "game.zip"},
      {"set/P1.bin", "set/p1.bin"},
      {"\xC3\x89mile", "\xC3\xA9mile"},                      // É → é
      {"\xCE\xA3\xCE\xB1\xCF\x82", "\xCF\x83\xCE\xB1\xCF\x83"},  // Σας → σασ
      {"Stra\xC3\x9F" "e", "stra\xC3\x9F" "e"},               // ß stays one character
      {"\xE2\x84\xAA", "k"},                                 // the Kelvin sign is a k
      {"a\xFFZ", "a\xFFz"},                                  // an invalid byte stays
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(fold_letter_case(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace quorvel
