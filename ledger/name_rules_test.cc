// The rules that turn a file name into a period.
#include "ledger/name_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// `value` is expected on failure too, where ParseInt leaves 0.
struct ParseCase {
  const char* text;
  bool ok;
  int32_t value;
};

// The sign comes before the "$", so "-$10" is -16. "$7D8" is 7 * 256 + 13 * 16 + 8 = 2008, in
// either case of the letter. Spaces may only lead: "12 " and " - 1" both fail.
TEST(ParseInt, Syntax) {
  const ParseCase cases[] = {
      {"2008", true, 2008},  {"  12", true, 12},   {"+7", true, 7},
      {"-999", true, -999},  {"$7D8", true, 2008}, {"$7d8", true, 2008},
      {"-$10", true, -16},   {"+$ff", true, 255},  {"0", true, 0},
      {"06", true, 6},       {"", false, 0},       {"   ", false, 0},
      {"12 ", false, 0},     {"6a", false, 0},     {"$", false, 0},
      {"-", false, 0},       {"+-1", false, 0},    {"$G", false, 0},
      {"1.5", false, 0},     {" - 1", false, 0},   {"\t12", false, 0},
      {"0x10", false, 0},    {"$$1", false, 0},
  };
  for (const ParseCase& c : cases) {
    // Starts at a number no case expects, so a failure that does not write its 0 is noticed.
    int32_t value = 12345;
    EXPECT_EQ(c.ok, ParseInt(c.text, std::strlen(c.text), &value)) << c.text;
    EXPECT_EQ(c.value, value) << c.text;
  }
}

// The two ends of the range differ by one in magnitude, so each is tried with its own sign.
TEST(ParseInt, RejectsWhatDoesNotFit32Bits) {
  int32_t value;
  EXPECT_TRUE(ParseInt("2147483647", 10, &value));
  EXPECT_EQ(INT32_MAX, value);
  EXPECT_TRUE(ParseInt("-2147483648", 11, &value));
  EXPECT_EQ(INT32_MIN, value);
  // The magnitude is exactly 2^31, which the loop lets through for the negative end; the check
  // after the loop has to refuse it.
  EXPECT_FALSE(ParseInt("2147483648", 10, &value));
  // Twenty nines would not fit 64 bits either. ParseInt gives up at the tenth digit, when
  // 9999999999 passes 2^31, so the accumulator never gets near overflow.
  EXPECT_FALSE(ParseInt("99999999999999999999", 20, &value));
  EXPECT_EQ(0, value);
}

// How a name fares: help text, a period, or the range report.
struct NameCase {
  const char* name;
  NameVerdict verdict;
  uint16_t year;
  uint8_t month;
};

// The quotes make leading and trailing spaces visible in the test output.
void PrintTo(const NameCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class ParseLedgerNameTest : public testing::TestWithParam<NameCase> {};

// Looks at the verdict and the period only; which test a rejected name failed is checked
// separately further down.
TEST_P(ParseLedgerNameTest, Verdict) {
  const NameCase& c = GetParam();
  LedgerName got = ParseLedgerName(c.name, std::strlen(c.name));
  EXPECT_EQ(c.verdict, got.verdict);
  // Year and month have a meaning only for an accepted name, so the zeros in the other rows are
  // not compared.
  if (c.verdict == NameVerdict::Accepted) {
    EXPECT_EQ(c.year, got.year);
    EXPECT_EQ(c.month, got.month);
  }
}

constexpr NameVerdict kRejected = NameVerdict::Rejected;
constexpr NameVerdict kAccepted = NameVerdict::Accepted;
constexpr NameVerdict kOutOfRange = NameVerdict::OutOfRange;

// OutOfRange comes only from a minus sign here: four characters give at most 9999 and two at most
// 99, both within their fields. "-999" is thus a number that does not fit, while "20x8" is no
// number and is rejected. The letters between year and dot are free, as "2008XYZW.6" shows.
INSTANTIATE_TEST_SUITE_P(
    Names, ParseLedgerNameTest,
    testing::Values(
        NameCase{"2008K880.6", kAccepted, 2008, 6},
        NameCase{"2008K880.06", kAccepted, 2008, 6},
        NameCase{"2008K880.12", kAccepted, 2008, 12},
        NameCase{"2008K880.0", kAccepted, 2008, 0},
        NameCase{"2008K880.13", kAccepted, 2008, 13},
        NameCase{"2008K880.99", kAccepted, 2008, 99},
        NameCase{"2008XYZW.6", kAccepted, 2008, 6},
        NameCase{"$7D8K880.6", kAccepted, 2008, 6},
        NameCase{"  99K880.1", kAccepted, 99, 1},
        NameCase{"2008K880. 6", kAccepted, 2008, 6},
        NameCase{"2008K880.06x", kAccepted, 2008, 6},  // 12th: no part
        NameCase{"2008K880.6 x", kRejected, 0, 0},     // "6 ": trailing space
        NameCase{"2008K880.6x", kRejected, 0, 0},      // month text 6x
        NameCase{"2008K880.", kRejected, 0, 0},        // empty month text
        NameCase{"2008K880.6a", kRejected, 0, 0},
        NameCase{"2008K880.6.b", kRejected, 0, 0},     // "6."
        NameCase{"2008K880.6?", kRejected, 0, 0},
        // After the month's two characters, still within the twelve kept.
        NameCase{"2008K880.06?", kRejected, 0, 0},
        NameCase{"20?8K880.6", kRejected, 0, 0},
        NameCase{"", kRejected, 0, 0},
        NameCase{"2008K880", kRejected, 0, 0},
        NameCase{"2008K88.6", kRejected, 0, 0},
        NameCase{"2008.880.6", kRejected, 0, 0},       // first dot too early
        NameCase{"2008K880012.", kRejected, 0, 0},     // first dot too late
        NameCase{"C:\\DANE\\2008K880.6", kRejected, 0, 0},
        NameCase{"20x8K880.6", kRejected, 0, 0},
        NameCase{"-999K880.6", kOutOfRange, 0, 0},
        NameCase{"-999K880.xx", kOutOfRange, 0, 0},    // before the month test
        NameCase{"-1  K880.6", kRejected, 0, 0},       // trailing spaces
        NameCase{"2008K880.-1", kOutOfRange, 0, 0},
        NameCase{"2008K880.$FF", kAccepted, 2008, 15}));  // "$F"

// The names the office walk takes: the ledger's own shape, and only where
// perstam converts rather than showing its help.
TEST(IsScannedLedgerName, TheLedgersShapeAndThePerstamRules) {
  // Several refused names would pass ParseLedgerName: "$7D8K880.6" reads as 2008, and
  // "2008K880.123" as month 12 because the third character is ignored. Here the digit test stops
  // the first and the length test the second. Months 0, 13 and 99 are taken, since the shape asks
  // for digits and not for a real month.
  struct {
    const char* name;
    bool taken;
    int year, month;
  } cases[] = {
      {"2008K880.6", true, 2008, 6},   {"2008k880.12", true, 2008, 12},
      {"2008K880.06", true, 2008, 6},  {"2008K880.0", true, 2008, 0},
      {"2008K880.13", true, 2008, 13}, {"0000K880.1", true, 0, 1},
      {"2008K880.99", true, 2008, 99}, {"9999K880.1", true, 9999, 1},
      {"2008K880.", false, 0, 0},      {"2008K880.123", false, 0, 0},
      {"2008K880.x", false, 0, 0},     {"2008K881.6", false, 0, 0},
      {"2008X880.6", false, 0, 0},     {"200K880.6", false, 0, 0},
      {"$7D8K880.6", false, 0, 0},     {"2008K880.6.bak", false, 0, 0},
      {"2008K880_6", false, 0, 0},     {"2008K880.-1", false, 0, 0},
      // Forms perstam's number syntax would take, but not a ledger's name.
      {"2008K880.+6", false, 0, 0},    {"2008K880. 6", false, 0, 0},
      {"2008K880.$6", false, 0, 0},    {"2008K880.6 ", false, 0, 0},
      {" 208K880.6", false, 0, 0},     {"+208K880.6", false, 0, 0},
      {"2008K880.6?", false, 0, 0},    {"20a8K880.6", false, 0, 0},
  };
  for (const auto& c : cases) {
    // Fresh for each name, so a period left by an earlier one cannot satisfy the checks.
    LedgerPeriod period{0, 0};
    EXPECT_EQ(c.taken,
              IsScannedLedgerName(c.name, std::strlen(c.name), &period))
        << c.name;
    // A refused name leaves `period` unset by the call, so there is nothing to compare.
    if (c.taken) {
      EXPECT_EQ(c.year, period.year) << c.name;
      EXPECT_EQ(c.month, period.month) << c.name;
    }
  }
}

// A rejected name says which test it failed, in the tests' own order.
TEST(ParseLedgerName, TheFaultOfARejectedName) {
  // Where a name breaks two rules, the earlier test names the fault: in "2008K880.?" the month is
  // no number either, but the "?" is looked for first.
  struct {
    const char* name;
    NameFault fault;
  } cases[] = {
      {"2008K880.6", NameFault::None},
      {"dane/2008K880.6", NameFault::DotPlace},
      {"2008K88.6", NameFault::DotPlace},
      {"2008K880", NameFault::DotPlace},
      // The dot's place is tested before the "?".
      {"2008K8?.6?", NameFault::DotPlace},
      {"2008K880.?", NameFault::QuestionMark},
      {"2008K880.06?", NameFault::QuestionMark},
      {"20x8K880.6", NameFault::Year},
      {"2008K880.6x", NameFault::Month},
      {"2008K880.", NameFault::Month},
      // Out of range is no rejection.
      {"-999K880.6", NameFault::None},
  };
  for (const auto& c : cases) {
    // The fault is compared for accepted and out-of-range names too, where it keeps its default of
    // None.
    LedgerName got = ParseLedgerName(c.name, std::strlen(c.name));
    EXPECT_EQ(c.fault, got.fault) << c.name;
  }
}

}  // namespace
