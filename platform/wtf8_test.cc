#include "platform/wtf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string ToWtf8(const std::u16string& units, size_t cap = 64,
                   bool* whole = nullptr) {
  char out[64];
  bool all;
  size_t n = UnitsToWtf8(units.data(), units.size(), out, cap, &all);
  if (whole) *whole = all;
  return std::string(out, n);
}

Wtf8Result ToUnits(const std::string& bytes, std::u16string* units,
                   size_t cap = 32) {
  char16_t out[32];
  size_t n;
  Wtf8Result result = Wtf8ToUnits(bytes.data(), bytes.size(), out, cap, &n);
  units->assign(out, n);
  return result;
}

// Names and their bytes, both ways: letters of several scripts, a character
// beyond the BMP, and halves of a surrogate pair standing alone.
TEST(Wtf8Test, NamesPassBothWaysUnchanged) {
  struct Case {
    std::u16string units;
    std::string bytes;
  };
  const Case cases[] = {
      {u"2008K880.6", "2008K880.6"},
      {u"w\u00f3jcik_\u0142ucja", "w\xc3\xb3jcik_\xc5\x82ucja"},
      {u"\u0428\u0435\u0432", "\xd0\xa8\xd0\xb5\xd0\xb2"},
      {u"\u6771\u4eac", "\xe6\x9d\xb1\xe4\xba\xac"},
      {u"\U0001F600", "\xf0\x9f\x98\x80"},
      {u"\U0010FFFF", "\xf4\x8f\xbf\xbf"},
      {u"\uFFFF", "\xef\xbf\xbf"},
      // A lead half alone, at the end and before a letter; a trail half
      // alone; a trail half then a lead half (no pair in that order).
      {std::u16string(u"a") + char16_t(0xD83D), "a\xed\xa0\xbd"},
      {std::u16string(1, char16_t(0xD83D)) + u"b", "\xed\xa0\xbd" "b"},
      {std::u16string(1, char16_t(0xDE00)), "\xed\xb8\x80"},
      {std::u16string{char16_t(0xDE00), char16_t(0xD83D)},
       "\xed\xb8\x80\xed\xa0\xbd"},
      // Two trail halves in a row: two lone halves, never one code.
      {std::u16string{u'a', char16_t(0xDC00), char16_t(0xDC01), u'b'},
       "a\xed\xb0\x80\xed\xb0\x81" "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    bool whole = false;
    EXPECT_EQ(ToWtf8(c.units, 64, &whole), c.bytes);
    EXPECT_TRUE(whole);
    std::u16string back;
    EXPECT_EQ(ToUnits(c.bytes, &back), Wtf8Result::Done);
    EXPECT_EQ(back, c.units);
  }
}

TEST(Wtf8Test, BytesThatAreNoNameAreRefused) {
  const std::string cases[] = {
      "\x80",                  // a continuation byte first
      "\xc3",                  // cut short
      "\xc1\x81",              // overlong
      "\xe0\x80\xaf",          // overlong
      "\xf0\x8f\xbf\xbf",      // overlong
      "\xf4\x90\x80\x80",      // past U+10FFFF
      "\xff",                  //
      "klient\xb1",            // a Latin-2 letter
      // A pair written as two lone halves: the pair has a form of its own.
      "\xed\xa0\xbd\xed\xb8\x80",
  };
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(bytes);
    std::u16string units;
    EXPECT_EQ(ToUnits(bytes, &units), Wtf8Result::NotWtf8);
  }
}

TEST(Wtf8Test, CutsFallBetweenCharacters) {
  // Three bytes of room: "a", then the emoji does not fit whole.
  bool whole = true;
  EXPECT_EQ(ToWtf8(u"a\U0001F600", 3, &whole), "a");
  EXPECT_FALSE(whole);
  // The units: a pair needs two.
  std::u16string units;
  EXPECT_EQ(ToUnits("a\xf0\x9f\x98\x80", &units, 2), Wtf8Result::TooLong);
  EXPECT_EQ(units, u"a");
  EXPECT_EQ(ToUnits("ab", &units, 2), Wtf8Result::Done);
}

TEST(Wtf8Test, NextTellsTheCharacterAndItsLength) {
  uint32_t code;
  EXPECT_EQ(NextWtf8("\xc5\x82x", 3, &code), 2u);
  EXPECT_EQ(code, 0x142u);
  EXPECT_EQ(NextWtf8("\xed\xa0\xbd", 3, &code), 3u);
  EXPECT_EQ(code, 0xD83Du);
  EXPECT_EQ(NextWtf8("\xf0\x9f\x98", 3, &code), 0u);
  EXPECT_EQ(code, 0xF0u);
}

}  // namespace
