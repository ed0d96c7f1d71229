#include "ledger/entry.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct DateCase {
  const char* what;
  unsigned char before[4];
  uint8_t month;
  uint16_t year;
  unsigned char after[4];
};

class RestampDateTest : public testing::TestWithParam<DateCase> {};

TEST_P(RestampDateTest, SetsMonthAndYearOfNonEmptyDates) {
  const DateCase& c = GetParam();
  TData date = LoadDate(c.before);
  RestampDate(date, c.month, c.year);
  unsigned char out[4];
  StoreDate(out, date);
  EXPECT_EQ(0, std::memcmp(out, c.after, 4)) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Rule, RestampDateTest,
    testing::Values(
        DateCase{"15 July 2008 to June", {0x0F, 0x07, 0xD8, 0x07}, 6, 2008,
                 {0x0F, 0x06, 0xD8, 0x07}},
        DateCase{"empty stays empty", {0, 0, 0, 0}, 6, 2008, {0, 0, 0, 0}},
        DateCase{"day 0 with a month set", {0, 7, 0, 0}, 6, 2008,
                 {0, 6, 0xD8, 0x07}},
        DateCase{"only the day set", {5, 0, 0, 0}, 6, 2008,
                 {5, 6, 0xD8, 0x07}},
        DateCase{"only the year's high byte set", {0, 0, 0, 1}, 6, 2008,
                 {0, 6, 0xD8, 0x07}},
        DateCase{"31 July to June keeps day 31", {31, 7, 0xD8, 0x07}, 6, 2008,
                 {31, 6, 0xD8, 0x07}},
        DateCase{"29 Feb 2008 to Feb 2009 keeps day 29", {29, 2, 0xD8, 0x07},
                 2, 2009, {29, 2, 0xD9, 0x07}},
        DateCase{"already right is unchanged", {3, 6, 0xD8, 0x07}, 6, 2008,
                 {3, 6, 0xD8, 0x07}},
        DateCase{"month 13 and year 0 are stored as given", {9, 1, 1, 1}, 13,
                 0, {9, 13, 0, 0}}));

TEST(RestampEntry, TouchesOnlyTheFiveDates) {
  TZapisKPR entry;
  for (size_t i = 0; i < EntrySize; ++i)
    entry.bytes[i] = static_cast<unsigned char>(i * 31 + 7);
  // Date 3 empty: it must stay empty while its neighbours change.
  std::memset(entry.bytes + 18, 0, 4);
  TZapisKPR before = entry;

  RestampEntry(entry, 6, 2008);

  for (size_t i = 0; i < EntrySize; ++i) {
    bool inChangedDate = false;
    for (size_t offset : DateFields)
      if (offset != 18 && (i == offset + 1 || i == offset + 2 || i == offset + 3))
        inChangedDate = true;
    if (!inChangedDate) {
      EXPECT_EQ(before.bytes[i], entry.bytes[i]) << "byte " << i;
    }
  }
  for (size_t offset : DateFields) {
    if (offset == 18) continue;
    EXPECT_EQ(6, entry.bytes[offset + 1]);
    EXPECT_EQ(0xD8, entry.bytes[offset + 2]);
    EXPECT_EQ(0x07, entry.bytes[offset + 3]);
  }
}

}  // namespace
