// The rules that turn a file name into a period.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/fake_platform.h"
#include "tool/restamp.h"

namespace {

// One row of the syntax table. value is compared for rejected texts too, so a row with ok false
// states the 0 that ParseInt must leave behind.
struct ParseCase {
  const char* text;
  bool ok;
  int32_t value;
};

TEST(ParseInt, Syntax) {
  // A sign comes before the $ of a hexadecimal number, and letters count in either case: $7D8 is 7
  // * 256 + 13 * 16 + 8 = 2008. Spaces may lead but not trail, and a leading tab is refused.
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
    // No row expects 12345, so a ParseInt that returned without storing anything would fail the
    // value check below.
    int32_t value = 12345;
    EXPECT_EQ(c.ok, ParseInt(c.text, std::strlen(c.text), &value)) << c.text;
    EXPECT_EQ(c.value, value) << c.text;
  }
}

TEST(ParseInt, RejectsWhatDoesNotFit32Bits) {
  int32_t value;
  EXPECT_TRUE(ParseInt("2147483647", 10, &value));
  EXPECT_EQ(INT32_MAX, value);
  EXPECT_TRUE(ParseInt("-2147483648", 11, &value));
  EXPECT_EQ(INT32_MIN, value);
  // One above INT32_MAX is refused, though the same digits behind a minus sign fit, as INT32_MIN.
  EXPECT_FALSE(ParseInt("2147483648", 10, &value));
  EXPECT_FALSE(ParseInt("99999999999999999999", 20, &value));
  EXPECT_EQ(0, value);
}

// How a name fares: help text, a period, or the range report.
struct NameCase {
  const char* argument;
  enum { Usage, Period, Range } outcome;
  // The year and month are compared for Period rows only; the other rows fill them with 0.
  uint16_t year;
  uint8_t month;
};

class PeriodFromNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(PeriodFromNameTest, Outcome) {
  const NameCase& c = GetParam();
  FakePlatform os;
  FileName.Assign(c.argument);
  // The targets are globals that outlive a test. No Period row expects year 1, so a year that was
  // never set cannot pass.
  TargetYear = 1;
  TargetMonth = 1;
  bool accepted = false;
  // A range error leaves PeriodFromName through EndProcess(1) and never reaches the throw, so -2
  // marks a normal return and 1 the report.
  int code = RunToExit([&] {
    accepted = PeriodFromName();
    throw FakeExit{-2};  // returned normally
  });
  switch (c.outcome) {
    case NameCase::Usage:
      EXPECT_EQ(-2, code);
      EXPECT_FALSE(accepted);
      break;
    case NameCase::Period:
      EXPECT_EQ(-2, code);
      EXPECT_TRUE(accepted);
      EXPECT_EQ(c.year, TargetYear);
      EXPECT_EQ(c.month, TargetMonth);
      break;
    case NameCase::Range:
      EXPECT_EQ(1, code);
      EXPECT_NE(std::string::npos, os.console.find("ERangeError"));
      EXPECT_NE(std::string::npos, os.console.find("Range check error."));
      break;
  }
  // Range rows are exempt because the report itself asks the platform for the module name and
  // writes to the console.
  EXPECT_TRUE(os.callLog.empty() || c.outcome == NameCase::Range)
      << "no file is touched while testing a name";
}

// The year is read from characters 1 to 4, the dot must be the ninth, and the month is read from
// characters 10 and 11. The month only has to fit its field, so 0, 13 and 99 pass, while -1
// converts but does not fit and ends in the range report.
INSTANTIATE_TEST_SUITE_P(
    Names, PeriodFromNameTest,
    testing::Values(
        NameCase{"2008K880.6", NameCase::Period, 2008, 6},
        NameCase{"2008K880.06", NameCase::Period, 2008, 6},
        NameCase{"2008K880.12", NameCase::Period, 2008, 12},
        NameCase{"2008K880.0", NameCase::Period, 2008, 0},
        NameCase{"2008K880.13", NameCase::Period, 2008, 13},
        NameCase{"2008K880.99", NameCase::Period, 2008, 99},
        NameCase{"2008XYZW.6", NameCase::Period, 2008, 6},
        NameCase{"$7D8K880.6", NameCase::Period, 2008, 6},
        NameCase{"  99K880.1", NameCase::Period, 99, 1},
        NameCase{"2008K880. 6", NameCase::Period, 2008, 6},
        NameCase{"2008K880.6x", NameCase::Usage, 0, 0},       // month text 6x
        NameCase{"2008K880.", NameCase::Usage, 0, 0},       // empty month text
        NameCase{"2008K880.6a", NameCase::Usage, 0, 0},
        NameCase{"2008K880.6.bak", NameCase::Usage, 0, 0},  // cut to 2008K880.6.b
        NameCase{"2008K880.6?", NameCase::Usage, 0, 0},
        NameCase{"20?8K880.6", NameCase::Usage, 0, 0},
        NameCase{"", NameCase::Usage, 0, 0},
        NameCase{"2008K880", NameCase::Usage, 0, 0},
        NameCase{"2008K88.6", NameCase::Usage, 0, 0},
        NameCase{"2008.880.6", NameCase::Usage, 0, 0},       // first dot too early
        NameCase{"C:\\DANE\\2008K880.6", NameCase::Usage, 0, 0},
        NameCase{"20x8K880.6", NameCase::Usage, 0, 0},
        NameCase{"-999K880.6", NameCase::Range, 0, 0},
        NameCase{"-999K880.xx", NameCase::Range, 0, 0},      // before the month test
        NameCase{"-1  K880.6", NameCase::Usage, 0, 0},       // trailing spaces
        NameCase{"2008K880.-1", NameCase::Range, 0, 0},
        NameCase{"2008K880.$FF", NameCase::Period, 2008, 15}));  // "$F"

TEST(PeriodFromName, TwelfthCharacterIsNotPartOfThePeriod) {
  FakePlatform os;
  FileName.Assign("2008K880.6 x");
  // Characters 10 and 11 are "6 ": a trailing space does not convert.
  EXPECT_FALSE(PeriodFromName());
  FileName.Assign("2008K880.06x");
  EXPECT_TRUE(PeriodFromName());
  EXPECT_EQ(6, TargetMonth);
  // The test leaves the name whole, twelfth character included, since RunRestamp opens the file by
  // this same text.
  EXPECT_STREQ("2008K880.06x", FileName.chars);
}

// The cut decides outcomes: of these fourteen characters "2008K880.6.b" stays, whose month text
// "6." does not convert.
TEST(FileName, KeepsTwelveCharacters) {
  FileName.Assign("2008K880.6.bak");
  EXPECT_STREQ("2008K880.6.b", FileName.chars);
  EXPECT_EQ(12u, FileName.length);
}

}  // namespace
