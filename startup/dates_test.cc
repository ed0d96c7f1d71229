/*
 * Checks the calendar arithmetic on plain TData values first, then the start-up globals worked out
 * from the local date. The stepping functions change their argument in place, so those tests step
 * a copy and compare it with an expected date. The start-up tests put a date into a FakePlatform,
 * run InitDates and read back Today, its neighbours and WeekDay; InitCommonState comes after that,
 * as it copies Today.
 */
#include "startup/dates.h"

#include <gtest/gtest.h>

#include <ostream>

#include "tests/fake_platform.h"

// Shown in failure messages as d.m.y.
static std::ostream& operator<<(std::ostream& os, const TData& d) {
  // The casts make day and month print as numbers; a byte-wide field would otherwise come out as a
  // character.
  return os << int(d.Dzien) << '.' << int(d.Miesiac) << '.' << d.Rok;
}
// Sits at global scope, outside the unnamed namespace below, so that EXPECT_EQ finds it by
// argument-dependent lookup from inside the test library's templates.
static bool operator==(const TData& a, const TData& b) {
  return a.Dzien == b.Dzien && a.Miesiac == b.Miesiac && a.Rok == b.Rok;
}

namespace {

TEST(IsLeapYear, CenturiesAreLeapOnlyEveryFourHundredYears) {
  EXPECT_TRUE(IsLeapYear(2008));
  EXPECT_FALSE(IsLeapYear(2009));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_FALSE(IsLeapYear(2100));
}

TEST(DaysInMonth, MonthTableFebruaryAndMonthsOutOfRange) {
  const uint8_t expected[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (uint8_t m = 1; m <= 12; ++m)
    EXPECT_EQ(expected[m - 1], DaysInMonth(TData{1, m, 2009})) << int(m);
  EXPECT_EQ(29, DaysInMonth(TData{1, 2, 2008}));
  EXPECT_EQ(28, DaysInMonth(TData{1, 2, 1900}));
  EXPECT_EQ(29, DaysInMonth(TData{1, 2, 2000}));
  // A month off the table has 0 days, and the stepping cases below rest on this: day 5 of month 13
  // is already past the end, so NextDay goes on to 1.1 of the next year.
  EXPECT_EQ(0, DaysInMonth(TData{1, 0, 2008}));
  EXPECT_EQ(0, DaysInMonth(TData{1, 13, 2008}));
}

struct StepCase {
  TData date;
  TData next;  // after NextDay
  TData prev;  // after PrevDay
};

class DayStepTest : public testing::TestWithParam<StepCase> {};

TEST_P(DayStepTest, NextDayAndPrevDay) {
  const StepCase& c = GetParam();
  // Each step gets its own copy of the case date, so PrevDay is not merely undoing NextDay.
  TData next = c.date;
  NextDay(next);
  EXPECT_EQ(c.next, next) << "NextDay of " << c.date;
  TData prev = c.date;
  PrevDay(prev);
  EXPECT_EQ(c.prev, prev) << "PrevDay of " << c.date;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, DayStepTest,
    testing::Values(
        StepCase{{15, 6, 2008}, {16, 6, 2008}, {14, 6, 2008}},
        StepCase{{31, 12, 2008}, {1, 1, 2009}, {30, 12, 2008}},
        StepCase{{1, 1, 2008}, {2, 1, 2008}, {31, 12, 2007}},
        StepCase{{1, 3, 2008}, {2, 3, 2008}, {29, 2, 2008}},
        StepCase{{1, 3, 1900}, {2, 3, 1900}, {28, 2, 1900}},
        StepCase{{1, 3, 2000}, {2, 3, 2000}, {29, 2, 2000}},
        StepCase{{28, 2, 2008}, {29, 2, 2008}, {27, 2, 2008}},
        StepCase{{28, 2, 2009}, {1, 3, 2009}, {27, 2, 2009}},
        StepCase{{30, 4, 2008}, {1, 5, 2008}, {29, 4, 2008}},
        // Day 0 steps back like day 1.
        StepCase{{0, 5, 2008}, {1, 5, 2008}, {30, 4, 2008}},
        // Months outside 1 to 12 have no days: NextDay moves the month on,
        // PrevDay treats 0 as January and 13 as a month after February.
        StepCase{{5, 0, 2008}, {1, 1, 2008}, {4, 0, 2008}},
        StepCase{{1, 0, 2008}, {1, 1, 2008}, {31, 12, 2007}},
        StepCase{{5, 13, 2008}, {1, 1, 2009}, {4, 13, 2008}},
        StepCase{{1, 13, 2008}, {1, 1, 2009}, {31, 12, 2008}}));

TEST(NextMonth, KeepsTheDayAndRollsTheYear) {
  // Day 31 of November shows that the day is not fitted to the month: only month and year move,
  // and the second call carries 31.12.2008 on to 31.1.2009.
  TData d{31, 11, 2008};
  NextMonth(d);
  EXPECT_EQ((TData{31, 12, 2008}), d);
  NextMonth(d);
  EXPECT_EQ((TData{31, 1, 2009}), d);
}

struct TodayCase {
  // The initialisers run year, month, day, weekday here, but day, month, year for the TData
  // members.
  LocalDate now;
  TData yesterday;
  TData tomorrow;
};

class InitDatesTest : public testing::TestWithParam<TodayCase> {};

TEST_P(InitDatesTest, TodayAndItsNeighboursFromTheLocalDate) {
  const TodayCase& c = GetParam();
  FakePlatform os;
  os.date = c.now;
  InitDates();
  TData today{c.now.day, c.now.month, c.now.year};
  EXPECT_EQ(today, Today);
  EXPECT_EQ(today, WorkDate);
  EXPECT_EQ(c.now.weekDay, WeekDay);
  EXPECT_EQ(c.yesterday, Yesterday);
  EXPECT_EQ(c.tomorrow, Tomorrow);
}

INSTANTIATE_TEST_SUITE_P(
    YearEndsAndLeapDays, InitDatesTest,
    testing::Values(TodayCase{{2008, 12, 31, 3}, {30, 12, 2008}, {1, 1, 2009}},
                    TodayCase{{2008, 1, 1, 2}, {31, 12, 2007}, {2, 1, 2008}},
                    TodayCase{{2008, 3, 1, 6}, {29, 2, 2008}, {2, 3, 2008}},
                    TodayCase{{2100, 3, 1, 1}, {28, 2, 2100}, {2, 3, 2100}},
                    TodayCase{{2008, 2, 28, 4}, {27, 2, 2008}, {29, 2, 2008}},
                    TodayCase{{2009, 2, 28, 6}, {27, 2, 2009}, {1, 3, 2009}}));

TEST(InitCommonState, ClearsTheBlockAndCopiesToday) {
  static_assert(sizeof CommonBlock == 579);
  FakePlatform os;
  os.date = LocalDate{2008, 6, 15, 0};
  InitDates();
  // The array is zero when the process starts, so it is filled with another value first; otherwise
  // the check below would pass even if nothing were cleared.
  for (uint8_t& b : CommonBlock) b = 0xAA;
  InitCommonState();
  for (size_t i = 0; i < sizeof CommonBlock; ++i)
    ASSERT_EQ(0, CommonBlock[i]) << "byte " << i;
  EXPECT_EQ((TData{15, 6, 2008}), CommonDate);
}

}  // namespace
