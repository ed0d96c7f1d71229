// The preview through the fake platform: what it shows, how it ends, and
// that it never writes, whatever fails.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "ledger/entry.h"
#include "preview/office_texts.h"
#include "preview/preview.h"
#include "preview/texts.h"
#include "tests/fake_platform.h"

namespace {

constexpr char kName[] = "2008K880.6";

std::string Date(int day, int month, int year) {
  return std::string{static_cast<char>(day), static_cast<char>(month),
                     static_cast<char>(year & 0xFF),
                     static_cast<char>(year >> 8)};
}

// An entry with the given five dates (an empty string for an empty date)
// and other bytes that are not zero.
std::string Entry(const std::vector<std::string>& dates) {
  std::string e(EntrySize, '\x5A');
  for (size_t k = 0; k < DateFieldCount; ++k)
    e.replace(DateFields[k], 4, dates[k].empty() ? std::string(4, '\0')
                                                 : dates[k]);
  return e;
}

class PreviewTest : public testing::Test {
 protected:
  int Run(std::vector<std::string> args) {
    os.arguments = std::move(args);
    return RunToExit([] { PreviewMain(); });
  }
  void ExpectNothingWritten(const std::string& name, const std::string& data) {
    EXPECT_EQ(data, os.files[name].data);
    for (const std::string& call : os.callLog) {
      EXPECT_NE("write", call);
      EXPECT_NE("flush", call);
    }
    for (const TOpenMode& mode : os.openModes) {
      EXPECT_EQ(Access::Read, mode.access);
      EXPECT_EQ(Sharing::All, mode.sharing);
    }
  }
  FakePlatform os;
};

TEST_F(PreviewTest, ListsDatesMarksChangesAndSums) {
  // Entry 1 dated July (four changes, one empty date; 31 June and day 0
  // would be days the month does not have, day 0 is one already); entry 2
  // already June 2008 but for a date of another year; entry 3 right; 200
  // bytes of tail.
  std::string data =
      Entry({Date(15, 7, 2008), Date(31, 7, 2008), "", Date(0, 7, 2008),
             Date(1, 0, 0)}) +
      Entry({Date(1, 6, 2008), "", "", "", Date(2, 6, 2007)}) +
      Entry({Date(30, 6, 2008), "", "", "", ""}) + std::string(200, '\xEE');
  os.files[kName].data = data;

  EXPECT_EQ(kExitWouldChange, Run({kName}));
  EXPECT_EQ(std::string("Plik: 2008K880.6\r\n") + kPeriodFromName +
                "06.2008\r\n\r\n" + kColumns + "\r\n" +
                "      1  15.07.2008*  31.07.2008!               00.07.2008!"
                "  01.00.0000*\r\n"
                "      2  01.06.2008                                       "
                "   02.06.2007*\r\n"
                "      3  30.06.2008\r\n\r\n" +
                kEntries + "3\r\n" + kToChange + "5\r\n" + kImpossible +
                "2\r\n" + kImpossibleNow + "1\r\n" + kAlreadyRight +
                "1\r\n" + kTail + "200\r\n" + kTailNote + "\r\n\r\n" +
                kVerdictChange + "\r\n" + kImpossibleNote1 + "\r\n" +
                kImpossibleNote2 + "\r\n",
            os.console);
  ExpectNothingWritten(kName, data);
  EXPECT_EQ(1u, os.openModes.size());
  EXPECT_EQ(0, os.openFiles);
}

TEST_F(PreviewTest, FileAlreadyRightOrWithoutEntriesHasNothingToChange) {
  for (const std::string& data :
       {std::string(), std::string(399, '\x07'),
        Entry({Date(3, 6, 2008), "", Date(4, 6, 2008), "", ""}) +
            Entry({"", "", "", "", ""})}) {
    FakePlatform fresh;
    fresh.files[kName].data = data;
    fresh.arguments = {kName};
    EXPECT_EQ(kExitNothingToChange, RunToExit([] { PreviewMain(); }));
    EXPECT_NE(std::string::npos,
              fresh.console.find(std::string(kEntries) +
                                 std::to_string(data.size() / EntrySize)));
    EXPECT_NE(std::string::npos,
              fresh.console.find(std::string(kToChange) + "0\r\n"));
    EXPECT_NE(std::string::npos, fresh.console.find(kVerdictNone));
    EXPECT_EQ(data, fresh.files[kName].data);
  }
}

TEST_F(PreviewTest, PeriodOptionTakesAnyNameAndOverridesNothingElse) {
  std::string data = Entry({Date(15, 7, 2008), "", "", "", ""});
  os.files["/backup/kopia czerwca"].data = data;
  EXPECT_EQ(kExitNothingToChange,
            Run({"--period=2008.7", "/backup/kopia czerwca"}));
  EXPECT_NE(std::string::npos,
            os.console.find(std::string(kPeriodFromOption) + "07.2008"));

  FakePlatform again;
  again.files["2008K880.6"].data = data;
  // The option wins over the name's own period; "--" ends the options.
  again.arguments = {"--period", "$7D9.$C", "--", "2008K880.6"};
  EXPECT_EQ(kExitWouldChange, RunToExit([] { PreviewMain(); }));
  EXPECT_NE(std::string::npos, again.console.find("15.07.2008*"));
  EXPECT_NE(std::string::npos,
            again.console.find(std::string(kPeriodFromOption) + "12.2009"));
}

TEST_F(PreviewTest, OpensTheNameAsPerstamCutsIt) {
  os.files["2008K880.12a"].data = Entry({Date(1, 12, 2008), "", "", "", ""});
  EXPECT_EQ(kExitNothingToChange, Run({"2008K880.12abc"}));
  EXPECT_EQ(0u, os.console.find(std::string(kNoteCut) + "2008K880.12a\r\n"));
}

struct ArgumentCase {
  std::vector<std::string> args;
  int exitCode;
  std::string shown;  // a part of what the console shows
};

// Names the case in test listings by its arguments.
void PrintTo(const ArgumentCase& c, std::ostream* out) {
  std::string text;
  for (const std::string& a : c.args)
    text += (text.empty() ? "" : " ") +
            (a.empty() ? "\"\"" : a.size() > 20 ? a.substr(0, 20) + "..." : a);
  *out << "[" << text << "]";
}

class PreviewArgumentsTest : public testing::TestWithParam<ArgumentCase> {};

TEST_P(PreviewArgumentsTest, EndsBeforeOpeningAnything) {
  const ArgumentCase& c = GetParam();
  FakePlatform os;
  os.files["2008K880.6"].data = Entry({Date(1, 7, 2008), "", "", "", ""});
  os.arguments = c.args;
  EXPECT_EQ(c.exitCode, RunToExit([] { PreviewMain(); }));
  EXPECT_NE(std::string::npos, os.console.find(c.shown)) << os.console;
  EXPECT_TRUE(os.openModes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, PreviewArgumentsTest,
    testing::Values(
        ArgumentCase{{"--help"}, kExitNothingToChange, kHelp12},
        ArgumentCase{{"2008K880.6", "-h"}, kExitNothingToChange, kHelp1},
        ArgumentCase{{"/?"}, kExitNothingToChange, kHelp5},
        ArgumentCase{{}, kExitError, kErrNoName},
        ArgumentCase{{""}, kExitError, kErrNoName},
        ArgumentCase{{"2008K880.6", "2008K880.7"}, kExitError, kErrTooMany},
        ArgumentCase{{"--verbose", "2008K880.6"}, kExitError,
                     std::string(kErrUnknownOption) + "--verbose."},
        ArgumentCase{{"2008K880.6", "--period"}, kExitError, kErrNoPeriod},
        ArgumentCase{{"--period=2008", "x"}, kExitError, kErrBadPeriod},
        ArgumentCase{{"--period=2008.13", "x"}, kExitError,
                     std::string(kErrBadPeriod) + "2008.13" +
                         kErrBadPeriodRule},
        ArgumentCase{{std::string(300, 'a')}, kExitError, kErrTooLong},
        // perstam's name rules: each of these would get its help text...
        ArgumentCase{{"2008K880."}, kExitError, kErrShape2},
        ArgumentCase{{"2008K880.6a"}, kExitError, kErrShape},
        ArgumentCase{{"dane/2008K880.6"}, kExitError,
                     "dane/2008K880.6" + std::string(kErrShape)},
        ArgumentCase{{"2008K880.?"}, kExitError, kErrShape},
        // ...and these its range report, even with a month that fails.
        ArgumentCase{{"-999K880.6"}, kExitError, kErrRange2},
        ArgumentCase{{"-999K880.xx"}, kExitError, kErrRange},
        ArgumentCase{{"2008K880.-1"}, kExitError, kErrRange}));

TEST(ParsePeriod, NumberFormsAndRanges) {
  struct {
    const char* text;
    bool ok;
    uint16_t year;
    uint8_t month;
  } cases[] = {
      {"2008.6", true, 2008, 6},     {"2008.06", true, 2008, 6},
      {"$7D8.$c", true, 2008, 12},   {"0.1", true, 0, 1},
      {"65535.12", true, 65535, 12}, {"65536.1", false, 0, 0},
      {"2008.0", false, 0, 0},       {"2008.13", false, 0, 0},
      {"-1.6", false, 0, 0},         {"2008.6 ", false, 0, 0},
      {"2008", false, 0, 0},         {".6", false, 0, 0},
      {"2008.", false, 0, 0},        {"2008.6.1", false, 0, 0},
  };
  for (const auto& c : cases) {
    uint16_t year = 0;
    uint8_t month = 0;
    EXPECT_EQ(c.ok, ParsePeriod(c.text, &year, &month)) << c.text;
    if (c.ok) {
      EXPECT_EQ(c.year, year) << c.text;
      EXPECT_EQ(c.month, month) << c.text;
    }
  }
}

TEST_F(PreviewTest, OpenFailuresAreNamedPlainly) {
  os.files["2008K880.7"].isDirectory = true;
  os.files["2008K880.8"].data = Entry({Date(1, 8, 2008), "", "", "", ""});
  os.foreignLocks["2008K880.8"] = FakePlatform::Lock::Exclusive;
  struct {
    const char* name;
    const char* reason;
  } cases[] = {{"2008K880.6", kErrNotFound},
               {"2008K880.7", kErrDirectory},
               {"2008K880.8", kErrLocked}};
  for (const auto& c : cases) {
    os.console.clear();
    EXPECT_EQ(kExitError, Run({c.name}));
    EXPECT_EQ(std::string(kErrPrefix) + kErrOpen + c.name + kErrColon +
                  c.reason + "\r\n",
              os.console);
  }
  // A shared lock, as perstam holds without a colours file, lets it read.
  os.foreignLocks["2008K880.8"] = FakePlatform::Lock::Shared;
  EXPECT_EQ(kExitNothingToChange, Run({"--period=2008.8", "2008K880.8"}));
}

// Every counted call of a clean run made to fail in turn: each ends as an
// error, never as a verdict, and nothing is written.
TEST(PreviewFaults, EveryFailingCallEndsAsAnError) {
  std::string data = Entry({Date(1, 7, 2008), "", "", "", ""}) +
                     Entry({Date(2, 6, 2008), "", "", "", ""}) + "tail";
  int calls;
  {
    FakePlatform clean;
    clean.files[kName].data = data;
    clean.arguments = {kName};
    ASSERT_EQ(kExitWouldChange, RunToExit([] { PreviewMain(); }));
    calls = clean.calls;
  }
  for (FaultKind kind : {FaultKind::Error, FaultKind::Short}) {
    for (int at = 1; at <= calls; ++at) {
      FakePlatform os;
      os.files[kName].data = data;
      os.arguments = {kName};
      os.failAt = at;
      os.faultKind = kind;
      os.faultCode = 1117;
      int code = RunToExit([] { PreviewMain(); });
      const std::string& failed = os.callLog.at(at - 1);
      if (kind == FaultKind::Short && failed != "read" &&
          failed != "console") {
        continue;  // a short transfer means nothing for the other calls
      }
      EXPECT_EQ(kExitError, code) << failed << " at call " << at;
      EXPECT_EQ(data, os.files[kName].data);
      if (failed != "console") {
        EXPECT_EQ(0, os.openFiles) << failed;
        EXPECT_NE(std::string::npos,
                  os.console.find(kind == FaultKind::Short
                                      ? kErrShrunk
                                      : std::string(kErrSystem) + "1117."))
            << failed << ": " << os.console;
      }
    }
  }
}

}  // namespace
