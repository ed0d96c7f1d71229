// Random entries through the re-stamp: whatever bytes stand around the
// dates come out untouched, and each date follows the rule, for any month
// and year.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "ledger/entry.h"

namespace {

TEST(RestampEntryProperty, OnlyTheMonthAndYearOfNonEmptyDatesChange) {
  std::mt19937 rnd(880);
  for (int run = 0; run < 20000; ++run) {
    TZapisKPR entry;
    for (unsigned char& b : entry.bytes) b = static_cast<unsigned char>(rnd());
    // Dates of every shape: empty, a single byte set (a date with only a
    // day, only a month, only half a year), or anything at all.
    for (size_t offset : DateFields) {
      unsigned char* d = entry.bytes + offset;
      switch (rnd() % 3) {
        case 0: std::memset(d, 0, 4); break;
        case 1: std::memset(d, 0, 4); d[rnd() % 4] = 1 + rnd() % 255; break;
        default: break;
      }
    }
    const uint8_t month = static_cast<uint8_t>(rnd());
    const uint16_t year = static_cast<uint16_t>(rnd());
    const TZapisKPR before = entry;
    RestampEntry(entry, month, year);

    size_t b = 0;
    for (size_t offset : DateFields) {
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
    for (; b < EntrySize; ++b)
      ASSERT_EQ(before.bytes[b], entry.bytes[b]) << "byte " << b;

    // A second pass changes nothing.
    const TZapisKPR once = entry;
    RestampEntry(entry, month, year);
    ASSERT_EQ(0, std::memcmp(once.bytes, entry.bytes, EntrySize));
  }
}

}  // namespace
