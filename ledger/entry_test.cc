/*
 * Checks the re-stamp at two levels: hand-written four-byte dates go through load, RestampDate and
 * store, and random entries go through RestampEntry. The random test judges raw bytes without
 * LoadDate or StoreDate, so it does not lean on the conversions that RestampEntry itself uses.
 */
#include "ledger/entry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "tests/ledger_builder.h"

namespace {

struct DateCase {
  const char* what;
  unsigned char before[4];
  uint8_t month;
  uint16_t year;
  unsigned char after[4];
};

// GoogleTest finds this by argument-dependent lookup and prints the case's text instead of its raw
// bytes.
void PrintTo(const DateCase& c, std::ostream* os) { *os << c.what; }

class RestampDateTest : public testing::TestWithParam<DateCase> {};

TEST_P(RestampDateTest, SetsMonthAndYearOfNonEmptyDates) {
  const DateCase& c = GetParam();
  TData date = LoadDate(c.before);
  RestampDate(date, c.month, c.year);
  unsigned char out[4];
  StoreDate(out, date);
  EXPECT_EQ(0, std::memcmp(out, c.after, 4)) << c.what;
}

// Bytes stand as stored: day, month, then the year with its low byte first, so 2008 (0x07D8) is D8
// 07. One non-zero byte is enough to make a date non-empty.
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

// Random entries through the re-stamp: whatever bytes stand around the
// dates come out untouched, and each date follows the rule, for any month
// and year.
TEST(RestampEntry, OnlyTheMonthAndYearOfNonEmptyDatesChange) {
  // The fixed seed draws the same entries in every run, so a failure can be repeated.
  std::mt19937 rnd(880);
  for (int run = 0; run < 20000; ++run) {
    TZapisKPR entry;
    for (unsigned char& b : entry.bytes) b = static_cast<unsigned char>(rnd());
    // Dates of every shape: empty, a single byte set (a date with only a
    // day, only a month, only half a year), or anything at all.
    for (size_t offset : kDateOffsets) {
      unsigned char* d = entry.bytes + offset;
      switch (rnd() % 3) {
        case 0: std::memset(d, 0, 4); break;
        // 1 + rnd() % 255 lies in 1 to 255, so the chosen byte is never zero and the date is not
        // empty.
        case 1: std::memset(d, 0, 4); d[rnd() % 4] = 1 + rnd() % 255; break;
        default: break;
      }
    }
    const uint8_t month = static_cast<uint8_t>(rnd());
    const uint16_t year = static_cast<uint16_t>(rnd());
    const TZapisKPR before = entry;
    RestampEntry(entry, month, year);

    // b passes over the entry once, comparing up to each date and then stepping over its four
    // bytes. This needs the offsets in ascending order.
    size_t b = 0;
    for (size_t offset : kDateOffsets) {
      for (; b < offset; ++b)
        ASSERT_EQ(before.bytes[b], entry.bytes[b]) << "byte " << b;
      const unsigned char* was = before.bytes + offset;
      const unsigned char* now = entry.bytes + offset;
      if (!was[0] && !was[1] && !was[2] && !was[3]) {
        ASSERT_EQ(0, std::memcmp(was, now, 4)) << "empty date at " << offset;
      } else {
        ASSERT_EQ(was[0], now[0]) << "day at " << offset;
        ASSERT_EQ(month, now[1]) << "month at " << offset;
        ASSERT_EQ(year & 0xFF, now[2]) << "year at " << offset;
        ASSERT_EQ(year >> 8, now[3]) << "year at " << offset;
      }
      b = offset + 4;
    }
    for (; b < kEntryBytes; ++b)
      ASSERT_EQ(before.bytes[b], entry.bytes[b]) << "byte " << b;

    // A second pass changes nothing.
    const TZapisKPR once = entry;
    // Holds even where day 0, month 0 and year 0 have made a date empty: the second pass then
    // skips it.
    RestampEntry(entry, month, year);
    ASSERT_EQ(0, std::memcmp(once.bytes, entry.bytes, kEntryBytes));
  }
}

}  // namespace
