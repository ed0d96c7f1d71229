#include "ledger/day_check.h"

#include <gtest/gtest.h>


#include "ledger/entry.h"

namespace {

struct DayCase {
  TData date;
  uint8_t month;  // the period it is re-stamped to
  uint16_t year;
  bool changes, impossible, impossibleNow;
};

TEST(MarkDate, DaysTheTargetMonthDoesNotHave) {
  const DayCase cases[] = {
      // Month lengths: the last day of each month fits, the next does not.
      {{31, 7, 2008}, 1, 2008, true, false, false},
      {{31, 7, 2008}, 4, 2008, true, true, false},
      {{31, 7, 2008}, 6, 2008, true, true, false},
      {{31, 7, 2008}, 9, 2008, true, true, false},
      {{31, 7, 2008}, 11, 2008, true, true, false},
      {{30, 7, 2008}, 11, 2008, true, false, false},
      {{31, 1, 2008}, 12, 2008, true, false, false},
      {{31, 1, 2008}, 8, 2008, true, false, false},
      // February and the leap years: 1900 is none, 2000 and 2008 are.
      {{30, 1, 2008}, 2, 2008, true, true, false},
      {{29, 1, 2008}, 2, 2008, true, false, false},
      {{29, 1, 2009}, 2, 2009, true, true, false},
      {{29, 1, 1900}, 2, 1900, true, true, false},
      {{28, 1, 1900}, 2, 1900, true, false, false},
      {{29, 1, 2000}, 2, 2000, true, false, false},
      {{29, 2, 2008}, 2, 2009, true, true, false},
      {{29, 2, 2009}, 2, 2008, true, false, true},
      // Month 0 and 13 from the name: every non-empty date, day 1 too.
      {{1, 6, 2008}, 0, 2008, true, true, false},
      {{1, 6, 2008}, 13, 2008, true, true, false},
      {{0, 0, 1}, 13, 2008, true, true, true},
      // An empty date stays empty and is never impossible.
      {{0, 0, 0}, 13, 2008, false, false, false},
      {{0, 0, 0}, 6, 2008, false, false, false},
      // Day 0 is in no month.
      {{0, 7, 2008}, 6, 2008, true, true, true},
      // Already impossible and left so: marked, though it does not change.
      {{31, 6, 2008}, 6, 2008, false, true, true},
      // Impossible now, put right by the re-stamp.
      {{31, 6, 2008}, 7, 2008, true, false, true},
      {{15, 6, 2008}, 6, 2008, false, false, false},
      {{31, 12, 65535}, 12, 65535, false, false, false},
  };
  for (const DayCase& c : cases) {
    DateMarks m = MarkDate(c.date, c.month, c.year);
    SCOPED_TRACE(testing::Message()
                 << int(c.date.Dzien) << "." << int(c.date.Miesiac) << "."
                 << c.date.Rok << " to " << int(c.month) << "." << c.year);
    EXPECT_EQ(c.changes, m.changes);
    EXPECT_EQ(c.impossible, m.impossible);
    EXPECT_EQ(c.impossibleNow, m.impossibleNow);
  }
}

}  // namespace
