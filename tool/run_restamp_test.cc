// The conversion run through the fake platform: what the console shows, what
// the file holds and how the process ends. Failures of every call are the
// fault sweep's (tests/fault_sweep_test.cc).
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "platform/open_mode.h"
#include "tests/fake_platform.h"
#include "tests/ledger_builder.h"
#include "tool/restamp.h"

namespace {

constexpr char kName[] = "2008K880.6";

// "Konwertuję dane z 2008K880.6. Ilość pozycji N" in code page 852.
std::string CountLine(const std::string& n) {
  // A hex escape runs on through every hex digit after it; the blanks and the backslash end the
  // ones here. UsageTextIsExact has to split its literals where a letter such as e or c follows.
  return "Konwertuj\xA9 dane z 2008K880.6. Ilo\x98\x86 pozycji " + n + "\r\n";
}

// gtest builds a new fixture for each test, so the fake's files, console text and recorded open
// modes start fresh. A test that needs other arguments replaces them before Run.
class RunRestampTest : public testing::Test {
 protected:
  void SetUp() override { os.arguments = {kName}; }

  int Run() { return RunToExit([] { PerstamMain(); }); }

  FakePlatform os;
};

// A date takes month 6 and year 2008 from the file name and keeps its day, even where that gives
// 31 June. Day 0 of month 7, year 0 still counts as a date and becomes day 0 of June 2008; kNoDate
// stays as it is. The 200 bytes after the third entry are too few for a fourth.
TEST_F(RunRestampTest, ConvertsEveryEntryAndLeavesTheTail) {
  const std::string tail(200, '\xEE');
  os.files[kName].data =
      Entry({Date(15, 7, 2008), Date(31, 7, 2008), kNoDate, Date(0, 7, 0),
             Date(1, 0, 0)}, 'a') +
      Entry({Date(1, 6, 2008), kNoDate, kNoDate, kNoDate, Date(2, 5, 2007)},
            'b') +
      Entry({kNoDate, kNoDate, kNoDate, kNoDate, Date(29, 2, 2008)}, 'c') +
      tail;
  EXPECT_EQ(0, Run());
  EXPECT_EQ(CountLine("3") + "...\r\nKoniec.\r\n", os.console);
  EXPECT_EQ(
      Entry({Date(15, 6, 2008), Date(31, 6, 2008), kNoDate, Date(0, 6, 2008),
             Date(1, 6, 2008)}, 'a') +
          Entry({Date(1, 6, 2008), kNoDate, kNoDate, kNoDate,
                 Date(2, 6, 2008)}, 'b') +
          Entry({kNoDate, kNoDate, kNoDate, kNoDate, Date(29, 6, 2008)},
                'c') +
          tail,
      os.files[kName].data);
  EXPECT_EQ(0, os.openFiles);
  ASSERT_EQ(1u, os.openModes.size());
  EXPECT_EQ(Sharing::All, os.openModes[0].sharing);
  EXPECT_EQ(Access::ReadWrite, os.openModes[0].access);
}

// One byte short of a 400-byte entry: the count rounds down to 0, so no dot precedes the line end.
TEST_F(RunRestampTest, ShortFileHasNoEntryAndIsUntouched) {
  os.files[kName].data = std::string(399, 'x');
  EXPECT_EQ(0, Run());
  EXPECT_EQ(CountLine("0") + "\r\nKoniec.\r\n", os.console);
  EXPECT_EQ(std::string(399, 'x'), os.files[kName].data);
}

TEST_F(RunRestampTest, OpensUnderTheModeStartUpLeft) {
  os.files[kName].data = Entry({Date(1, 7, 2008), kNoDate, kNoDate, kNoDate,
                                kNoDate});
  TOpenMode saved = OpenMode;
  OpenMode = TOpenMode{Access::ReadWrite, Sharing::None};
  EXPECT_EQ(0, Run());
  // OpenMode is global and outlives the fixture, so it is restored before the ASSERT, which could
  // leave the test early.
  OpenMode = saved;
  ASSERT_EQ(1u, os.openModes.size());
  EXPECT_EQ(Sharing::None, os.openModes[0].sharing);
}

// Nothing follows the dot in this argument, so there is no month to set; the run still exits with
// 0.
TEST_F(RunRestampTest, UsageTextIsExact) {
  os.arguments = {"2008K880."};
  EXPECT_EQ(0, Run());
  EXPECT_EQ(
      "\r\n"
      "\r\n"
      "Program do przestawiania poprawnego okresu w wszystkich zapisach\r\n"
      "z rekord\xA2w ksi\xA9gi kpr wersji 880 (2008..)\r\n"
      "Czemu ? - je\xBE" "eli zaksi\xA9gowano np. czerwiec w lipcu\r\n"
      "          i skopiowa\x88 dane z lipca do czerwca poleceniem COPY\r\n"
      "Wywo\x88" "anie programu :\r\n"
      "PERSTAM.EXE rrrrK880.mm\r\n"
      "Gdzie rrrrK880.mm to nazwa pliku z danymi zapis\xA2w miesi\xA9" "cznych\r\n"
      "  np. 2008K880.6 - dla dokument\xA2w z czerwca 2008 roku.\r\n"
      "  a program ustawi miesi\xA5" "c na 6 a rok na 2008 wg nazwy pliku\r\n",
      os.console);
}

TEST_F(RunRestampTest, MissingFileReportsBeforeAnyOutput) {
  EXPECT_EQ(1, Run());
  // regex_match must cover the whole console text, so a count line ahead of the report would fail
  // here.
  EXPECT_TRUE(std::regex_match(
      os.console,
      std::regex("Exception EInOutError in module perstam at [0-9A-F]{8}\\.\r\n"
                 "File not found\\.")))
      << os.console;
}

TEST_F(RunRestampTest, MoreEntriesThanFit32BitsIsARangeErrorBeforeWriting) {
  const std::string data = RandomLedger(2, 0, 7);
  os.files[kName].data = data;
  // 2147483648 entries, one more than int32_t holds. Only the reported size is that large; the
  // data stays at two entries.
  os.sizeOverride = (uint64_t{1} << 31) * kEntryBytes;
  EXPECT_EQ(1, Run());
  EXPECT_EQ(0u, os.console.find("Exception ERangeError in module perstam at "));
  EXPECT_NE(std::string::npos, os.console.find("\r\nRange check error."));
  EXPECT_EQ(data, os.files[kName].data);
}

TEST_F(RunRestampTest, LargestCountThatFitsIsAccepted) {
  // Only the count line matters here; the first read fails at once.
  os.files[kName].data = "";
  // 399 spare bytes are the most that add no entry; one more would make the count 2147483648.
  os.sizeOverride = uint64_t{2147483647} * kEntryBytes + 399;
  EXPECT_EQ(1, Run());
  EXPECT_EQ(0u, os.console.find(CountLine("2147483647")));
  EXPECT_NE(std::string::npos, os.console.find("Read beyond end of file."));
}

}  // namespace
