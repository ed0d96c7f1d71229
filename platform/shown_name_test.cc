// The escapes of names shown on a terminal.
#include "platform/shown_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Escaped(const std::string& name, bool utf8) {
  char out[256];
  size_t written;
  EXPECT_EQ(name.size(),
            EscapeName(name.data(), name.size(), utf8, out, sizeof out,
                       &written));
  return std::string(out, written);
}

TEST(EscapeName, ControlCharactersAndNothingElse) {
  struct {
    std::string name;
    bool utf8;
    std::string shown;
  } cases[] = {
      {"2008K880.6", true, "2008K880.6"},
      {"client\x1b[31mRED\x1b[0m", true, "client\\x1b[31mRED\\x1b[0m"},
      {"klient\nB\xC5\x82\xC4\x85" "d: fa\xC5\x82szywy", true,
       "klient\\nB\xC5\x82\xC4\x85" "d: fa\xC5\x82szywy"},
      {"a\rb\tc", false, "a\\rb\\tc"},
      {std::string("a\0b", 3), false, "a\\x00b"},
      {"\x01\x1f\x7f", false, "\\x01\\x1f\\x7f"},
      {" ~", false, " ~"},
      // A backslash separates a Windows path.
      {"C:\\KPR\\2008K880.6", false, "C:\\KPR\\2008K880.6"},
      // C1 in UTF-8 (U+009B, the one-byte CSI) and at the range's edges...
      {"a\xC2\x9B" "b\xC2\x80\xC2\x9F", true,
       "a\\xc2\\x9bb\\xc2\\x80\\xc2\\x9f"},
      // ...but not its neighbours (U+00A0, U+007F is DEL above)...
      {"\xC2\xA0", true, "\xC2\xA0"},
      // ...and in a code page where these bytes are letters, nothing.
      {"\xC2\x9B", false, "\xC2\x9B"},
      {"\x9B\x88", false, "\x9B\x88"},
      // Where names may be UTF-8, a byte outside a well-formed sequence is
      // escaped on its own, and what follows is judged afresh: one stray
      // byte lets no C1 or control through.
      {"\x9B\x88", true, "\\x9b\\x88"},
      {"\xFF\xC2\x9B[2J", true, "\\xff\\xc2\\x9b[2J"},
      {"\xFF" "a\x1b", true, "\\xffa\\x1b"},
      // A Latin-2 name (\xF3 is its o with acute) beside UTF-8 letters.
      {"w\xF3jcik_\xC5\x82", true, "w\\xf3jcik_\xC5\x82"},
      // Overlong, surrogate, past U+10FFFF, cut short at the end.
      {"\xC0\xAF", true, "\\xc0\\xaf"},
      {"\xED\xA0\x80", true, "\\xed\\xa0\\x80"},
      {"\xF4\x90\x80\x80", true, "\\xf4\\x90\\x80\\x80"},
      {"a\xE2\x82", true, "a\\xe2\\x82"},
      // Letters of any script pass whole: Cyrillic, CJK, an emoji.
      {"\xD0\xA8\xE6\x9D\xB1\xF0\x9F\x98\x80", true,
       "\xD0\xA8\xE6\x9D\xB1\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.shown, Escaped(c.name, c.utf8)) << c.name;
}

// A character whose escape does not fit is left for the next piece, never
// split.
TEST(EscapeName, StopsBeforeAnEscapeThatDoesNotFit) {
  const std::string name = "ab\x1b" "c";
  char out[8];
  size_t written;
  EXPECT_EQ(2u, EscapeName(name.data(), name.size(), false, out, 5, &written));
  EXPECT_EQ("ab", std::string(out, written));
  EXPECT_EQ(3u, EscapeName(name.data(), name.size(), false, out, 6, &written));
  EXPECT_EQ("ab\\x1b", std::string(out, written));
  const std::string c1 = "\xC2\x85";
  EXPECT_EQ(0u, EscapeName(c1.data(), c1.size(), true, out, 7, &written));
  EXPECT_EQ(0u, written);
  EXPECT_EQ(2u, EscapeName(c1.data(), c1.size(), true, out, 8, &written));
  EXPECT_EQ("\\xc2\\x85", std::string(out, written));
  // A well-formed sequence is one piece too: never cut between writes.
  const std::string emoji = "a\xF0\x9F\x98\x80";
  EXPECT_EQ(1u, EscapeName(emoji.data(), emoji.size(), true, out, 4, &written));
  EXPECT_EQ(5u, EscapeName(emoji.data(), emoji.size(), true, out, 5, &written));
}

}  // namespace
