// PeriodFromName: the name rules on FileName, cut as the tool cuts its
// argument, with the outcome in TargetYear and TargetMonth or the range
// report.
#include <gtest/gtest.h>

#include <string>

#include "tests/fake_platform.h"
#include "tool/restamp.h"

namespace {

TEST(FileName, KeepsTwelveCharacters) {
  FileName.Assign("2008K880.6.bak");
  EXPECT_STREQ("2008K880.6.b", FileName.chars);
  EXPECT_EQ(12u, FileName.length);
}

TEST(PeriodFromName, SetsThePeriodOfANameThatPasses) {
  FakePlatform os;
  FileName.Assign("$7D8K880.06x");
  TargetYear = 1;
  TargetMonth = 1;
  EXPECT_TRUE(PeriodFromName());
  EXPECT_EQ(2008, TargetYear);
  EXPECT_EQ(6, TargetMonth);
  FileName.Assign("2008K880.6a");
  EXPECT_FALSE(PeriodFromName());
  EXPECT_TRUE(os.callLog.empty()) << "no file is touched testing a name";
}

TEST(PeriodFromName, ANumberThatDoesNotFitEndsInTheRangeReport) {
  for (const char* name : {"-999K880.xx", "2008K880.-1"}) {
    FakePlatform os;
    FileName.Assign(name);
    EXPECT_EQ(1, RunToExit([] { PeriodFromName(); })) << name;
    EXPECT_EQ(0u, os.console.find("Exception ERangeError in module perstam at "))
        << os.console;
    EXPECT_EQ(std::string("\r\nRange check error."),
              os.console.substr(os.console.size() - 20))
        << os.console;
  }
}

}  // namespace
