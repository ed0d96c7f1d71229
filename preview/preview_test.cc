// The preview through the fake platform: what it shows, how it ends, and
// that it never writes, whatever fails.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "ledger/entry.h"
#include "preview/options.h"
#include "preview/preview.h"
#include "tests/fake_platform.h"
#include "tests/ledger_builder.h"

namespace {

// Its period is June 2008, so test dates of 6.2008 are right and others are to be changed.
constexpr char kName[] = "2008K880.6";

// An entry with one date, the first.
std::string EntryDated(const std::string& date) {
  return Entry({date, kNoDate, kNoDate, kNoDate, kNoDate});
}

// Holds one fake platform for the whole test. Where a test makes a second FakePlatform, the
// preview talks to that newer one, and its console and files are the ones to check.
class PreviewTest : public testing::Test {
 protected:
  // Sets the arguments and nothing else. Files, locks and console text stay from an earlier Run in
  // the same test, so a test that compares the whole console must clear it first.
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
    // Passes when nothing was opened at all, so a test that expects an open has to check the
    // number of modes itself.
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
      Entry({Date(15, 7, 2008), Date(31, 7, 2008), kNoDate, Date(0, 7, 2008),
             Date(1, 0, 0)}) +
      Entry({Date(1, 6, 2008), kNoDate, kNoDate, kNoDate, Date(2, 6, 2007)}) +
      EntryDated(Date(30, 6, 2008)) +
      std::string(200, '\xEE');
  // The stamp keeps the day and replaces month and year. Five dates change: four in entry 1 and
  // 02.06.2007 in entry 2. Two of them get "!": 31.07 would become 31.06, and day 0 stays day 0.
  // That last one is the single day already wrong before the change.
  os.files[kName].data = data;

  EXPECT_EQ(1, Run({kName}));
  // A date column is 15 characters wide. In entry 2 the 50 spaces are the 5 left after the first
  // date and three empty columns of 15; after the last date shown the line ends without padding.
  // Literals are split after some \x escapes because a following letter such as "c" would be read
  // as one more hex digit.
  EXPECT_EQ(
      "Plik: 2008K880.6\r\n"
      "Okres wg nazwy pliku: 06.2008\r\n"
      "\r\n"
      "Pozycja Data 1         Data 2         Data 3         Data 4"
      "         Data 5\r\n"
      "      1 15.07.2008*    31.07.2008!                   00.07.2008!"
      "    01.00.0000*\r\n"
      "      2 01.06.2008" + std::string(50, ' ') + "02.06.2007*\r\n"
      "      3 30.06.2008\r\n"
      "\r\n"
      "Pozycji:                            3\r\n"
      "Dat do zmiany (*):                  5\r\n"
      "Dni, kt\xA2rych miesi\xA5" "c nie ma (!):    2\r\n"
      "  w tym b\x88\xA9" "dnych ju\xBE przed zmian\xA5:  1\r\n"
      "Pozycji ju\xBE zgodnych z okresem:     1\r\n"
      "Bajt\xA2w za ostatni\xA5 pe\x88n\xA5 pozycj\xA5:   200\r\n"
      "  (tych bajt\xA2w PERSTAM nie czyta i nie zmienia)\r\n"
      "\r\n"
      "Wynik: PERSTAM zmieni daty oznaczone *.\r\n"
      "Uwaga: daty oznaczone ! b\xA9" "d\xA5 mia\x88y dzie\xE4, kt\xA2rego nie ma"
      " w miesi\xA5" "cu.\r\n"
      "Po PERSTAM popraw te pozycje w programie KPR.\r\n",
            os.console);
  ExpectNothingWritten(kName, data);
  EXPECT_EQ(1u, os.openModes.size());
  // The file must be closed again before the process ends.
  EXPECT_EQ(0, os.openFiles);
}

// Any stored byte keeps the columns: a day, month or year wider than its
// usual digits pushes no later date along.
TEST_F(PreviewTest, ColumnsHoldForAnyByteInADate) {
  // The widest date, 255.255.65535 with its mark, takes 14 characters and so leaves one space in a
  // column of 15. Date(100, 6, 2008) has the right month and year already, yet gets "!" for its
  // day.
  os.files[kName].data =
      Entry({Date(255, 255, 65535), Date(100, 6, 2008), Date(1, 100, 2008),
             Date(1, 6, 10000), Date(30, 6, 2008)}) +
      Entry({Date(1, 7, 2008), Date(2, 7, 2008), Date(3, 7, 2008),
             Date(4, 7, 2008), Date(5, 7, 2008)});
  EXPECT_EQ(1, Run({kName}));
  EXPECT_NE(std::string::npos,
            os.console.find(
                "Pozycja Data 1         Data 2         Data 3         Data 4"
                "         Data 5\r\n"
                "      1 255.255.65535! 100.06.2008!   01.100.2008*   "
                "01.06.10000*   30.06.2008\r\n"
                "      2 01.07.2008*    02.07.2008*    03.07.2008*    "
                "04.07.2008*    05.07.2008*\r\n"))
      << os.console;
}

// The entry number's column grows with the file, never past its head.
TEST_F(PreviewTest, TheNumberColumnIsAsWideAsTheLastNumber) {
  std::string data;
  for (int i = 0; i < 10; ++i) data += EntryDated(Date(1, 6, 2008));
  os.files[kName].data = data;
  // The size promises 12345678 entries, a number of 8 digits, so the 7 letters of "Pozycja" get
  // one space in front. The uint64_t is needed: the product is 4938271200, more than 32 bits hold.
  os.sizeOverride = uint64_t{400} * 12345678;
  // Only the first ten entries are there to be read: the file "shrinks".
  EXPECT_EQ(2, Run({kName}));
  // The heading is printed before the reading fails, so it can be checked although the run ends as
  // an error.
  EXPECT_NE(std::string::npos,
            os.console.find(" Pozycja Data 1         Data 2"))
      << os.console;
}

TEST_F(PreviewTest, FileAlreadyRightOrWithoutEntriesHasNothingToChange) {
  // No bytes, one byte short of a 400-byte entry, and two entries that are right or have no dates
  // at all. The expected entry counts are 0, 0 and 2, which the division by 400 below gives.
  for (const std::string& data :
       {std::string(), std::string(399, '\x07'),
        Entry({Date(3, 6, 2008), kNoDate, Date(4, 6, 2008), kNoDate, kNoDate}) +
            Entry({kNoDate, kNoDate, kNoDate, kNoDate, kNoDate})}) {
    FakePlatform fresh;
    fresh.files[kName].data = data;
    fresh.arguments = {kName};
    EXPECT_EQ(0, RunToExit([] { PreviewMain(); }));
    EXPECT_NE(std::string::npos,
              fresh.console.find("Pozycji:                            " +
                                 std::to_string(data.size() / 400)));
    EXPECT_NE(std::string::npos,
              fresh.console.find("Dat do zmiany (*):                  0\r\n"));
    EXPECT_NE(std::string::npos, fresh.console.find("Wynik: nic do zmiany."));
    EXPECT_EQ(data, fresh.files[kName].data);
  }
}

TEST_F(PreviewTest, PeriodOptionTakesAnyNameAndOverridesNothingElse) {
  std::string data = EntryDated(Date(15, 7, 2008));
  os.files["/backup/kopia czerwca"].data = data;
  // The name has no period in it and is accepted because the option gives one. July 2008 is then
  // the right month, hence 0.
  EXPECT_EQ(0,
            Run({"--period=2008.7", "/backup/kopia czerwca"}));
  EXPECT_NE(std::string::npos,
            os.console.find("Okres wg opcji --period: 07.2008"));

  FakePlatform again;
  again.files["2008K880.6"].data = data;
  // The option wins over the name's own period; "--" ends the options.
  again.arguments = {"--period", "$7D9.$C", "--", "2008K880.6"};
  // $7D9 is 2009 and $C is 12, so the July 2008 date is to be changed. By the file name's own
  // period it would be too, which is why the heading is checked as well.
  EXPECT_EQ(1, RunToExit([] { PreviewMain(); }));
  EXPECT_NE(std::string::npos, again.console.find("15.07.2008*"));
  EXPECT_NE(std::string::npos,
            again.console.find("Okres wg opcji --period: 12.2009"));
}

TEST_F(PreviewTest, OpensTheNameAsPerstamCutsIt) {
  os.files["2008K880.12a"].data = EntryDated(Date(1, 12, 2008));
  // The name has 14 characters and the file is found under its first 12. The December date counts
  // as right, so the month is read as 12 although an "a" follows it in the cut name.
  EXPECT_EQ(0, Run({"2008K880.12abc"}));
  // Position 0: the note comes before anything else on the console.
  EXPECT_EQ(0u, os.console.find("Uwaga: PERSTAM bierze tylko 12 pierwszych "
                                "znak\xA2w nazwy: 2008K880.12a\r\n"));
}

struct ArgumentCase {
  std::vector<std::string> args;
  int exitCode;
  std::string shown;  // a part of what the console shows
};

// Names the case in test listings by its arguments.
void PrintTo(const ArgumentCase& c, std::ostream* out) {
  // GoogleTest finds PrintTo through the namespace of its argument, so it has to stay in the same
  // one as ArgumentCase.
  std::string text;
  // Long arguments are cut to 20 characters, so that the one of 300 does not flood the listing.
  for (const std::string& a : c.args)
    text += (text.empty() ? "" : " ") +
            (a.empty() ? "\"\"" : a.size() > 20 ? a.substr(0, 20) + "..." : a);
  *out << "[" << text << "]";
}

// `empties` empty arguments, then `last`.
std::vector<std::string> Padded(size_t empties, const std::string& last) {
  // Starts with that many empty strings, so `last` stands at place empties + 1: Padded(15, ...)
  // puts it at the 16th.
  std::vector<std::string> args(empties);
  args.push_back(last);
  return args;
}

class PreviewArgumentsTest : public testing::TestWithParam<ArgumentCase> {};

TEST_P(PreviewArgumentsTest, EndsBeforeOpeningAnything) {
  const ArgumentCase& c = GetParam();
  FakePlatform os;
  // The file exists and has a date to change, so a run that wrongly went on to show it would end
  // with 1 and leave an open mode behind.
  os.files["2008K880.6"].data =
      EntryDated(Date(1, 7, 2008));
  os.arguments = c.args;
  EXPECT_EQ(c.exitCode, RunToExit([] { PreviewMain(); }));
  EXPECT_NE(std::string::npos, os.console.find(c.shown)) << os.console;
  EXPECT_TRUE(os.openModes.empty());
}

// Where two things could be said, the case fixes which one wins: "-h" after a file name still
// shows the help, and a bad --period is reported before the name "x" is judged.
INSTANTIATE_TEST_SUITE_P(
    Arguments, PreviewArgumentsTest,
    testing::Values(
        ArgumentCase{{"--help"}, 0,
                     "Kod wyj\x98" "cia: 0 - nic do zmiany, 1 - s\xA5 daty do "
                     "zmiany, 2 - b\x88\xA5" "d."},
        ArgumentCase{{"2008K880.6", "-h"}, 0,
                     "kprdaty - podgl\xA5" "d dat w pliku zapis\xA2w ksi\xA9gi "
                     "kpr wersji 880 (2008..)"},
        ArgumentCase{{"/?"}, 0, "kprdaty rrrrK880.mm"},
        ArgumentCase{{}, 2, "nie podano nazwy pliku."},
        ArgumentCase{{""}, 2, "nie podano nazwy pliku."},
        ArgumentCase{{"2008K880.6", "2008K880.7"}, 2,
                     "za du\xBE" "o argument\xA2w."},
        // Empty arguments count for nothing, but their places do: the
        // 16th is looked at, the 17th is one too many.
        ArgumentCase{Padded(15, "2008K880."), 2, "PERSTAM pokaza\x88" "by"},
        ArgumentCase{Padded(16, "2008K880.6"), 2,
                     "za du\xBE" "o argument\xA2w."},
        ArgumentCase{{"--verbose", "2008K880.6"}, 2,
                     "nieznana opcja --verbose."},
        ArgumentCase{{"2008K880.6", "--period"}, 2, "po --period brak okresu."},
        ArgumentCase{{"--period=2008", "x"}, 2, "niepoprawny okres "},
        ArgumentCase{{"--period=2008.13", "x"}, 2,
                     "niepoprawny okres 2008.13 (ma by\x86 rrrr.mm, miesi\xA5"
                     "c od 1 do 12)."},
        ArgumentCase{{std::string(300, 'a')}, 2, "za d\x88" "ugi argument."},
        // perstam's name rules: each of these would get its help text...
        ArgumentCase{{"2008K880."}, 2,
                     "PERSTAM pokaza\x88" "by tylko pomoc. Okres mo\xBE" "na "
                     "poda\x86 opcj\xA5 --period=rrrr.mm."},
        ArgumentCase{{"2008K880.6a"}, 2, " nie ma postaci rrrrK880.mm,"},
        ArgumentCase{{"dane/2008K880.6"}, 2,
                     "dane/2008K880.6 nie ma postaci rrrrK880.mm,"},
        ArgumentCase{{"2008K880.?"}, 2, " nie ma postaci rrrrK880.mm,"},
        // ...and these its range report, even with a month that fails.
        ArgumentCase{{"-999K880.6"}, 2,
                     "PERSTAM zako\xE4" "czy\x88" "by si\xA9 b\x88\xA9" "dem "
                     "\"Range check error\"."},
        ArgumentCase{{"-999K880.xx"}, 2,
                     " ma rok albo miesi\xA5" "c poza zakresem,"},
        ArgumentCase{{"2008K880.-1"}, 2,
                     " ma rok albo miesi\xA5" "c poza zakresem,"}));

// $7D8 is 2008 and $c is 12, so hex digits may be small letters. 65535 and 65536 stand on both
// sides of the year's limit, as do months 12 and 13.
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
    // After a refusal the two values are not looked at; the zeros in those rows are fillers.
    if (c.ok) {
      EXPECT_EQ(c.year, year) << c.text;
      EXPECT_EQ(c.month, month) << c.text;
    }
  }
}

TEST_F(PreviewTest, OpenFailuresAreNamedPlainly) {
  os.files["2008K880.7"].isDirectory = true;
  os.files["2008K880.8"].data = EntryDated(Date(1, 8, 2008));
  // Stands for another program holding the file with no sharing, which the preview reports as I/O
  // error 32.
  os.foreignLocks["2008K880.8"] = FakePlatform::Lock::Exclusive;
  struct {
    const char* name;
    const char* reason;
  } cases[] = {{"2008K880.6", "nie ma takiego pliku."},
               {"2008K880.7", "to katalog, a nie plik."},
               {"2008K880.8",
                "plik jest zablokowany przez inny program (I/O error 32)."}};
  for (const auto& c : cases) {
    // Run leaves the old text in place, and the comparison below is with the whole console: the
    // error line must be all that is shown, with no heading before it.
    os.console.clear();
    EXPECT_EQ(2, Run({c.name}));
    EXPECT_EQ(std::string("B\x88\xA5" "d: nie mo\xBE" "na otworzy\x86 pliku ") +
                  c.name + ": " + c.reason + "\r\n",
              os.console);
  }
  // A shared lock, as perstam holds without a colours file, lets it read.
  os.foreignLocks["2008K880.8"] = FakePlatform::Lock::Shared;
  EXPECT_EQ(0, Run({"--period=2008.8", "2008K880.8"}));
}

// Every counted call of a clean run made to fail in turn: each ends as an
// error, never as a verdict, and nothing is written.
TEST(PreviewFaults, EveryFailingCallEndsAsAnError) {
  // One date to change, one right entry and a 4-byte tail, so the clean run ends with 1 and a
  // fault that went unnoticed would show as that verdict instead of 2.
  std::string data = EntryDated(Date(1, 7, 2008)) +
                     EntryDated(Date(2, 6, 2008)) + "tail";
  int calls;
  {
    FakePlatform clean;
    clean.files[kName].data = data;
    clean.arguments = {kName};
    // ASSERT, because the number of calls taken from a run that went wrong would be no use as the
    // limit of the loop below.
    ASSERT_EQ(1, RunToExit([] { PreviewMain(); }));
    calls = clean.calls;
  }
  for (FaultKind kind : {FaultKind::Error, FaultKind::Short}) {
    // Calls are numbered from 1, while callLog is indexed from 0, hence at - 1 below.
    for (int at = 1; at <= calls; ++at) {
      FakePlatform os;
      os.files[kName].data = data;
      os.arguments = {kName};
      os.failAt = at;
      os.faultKind = kind;
      os.faultCode = 1117;
      int code = RunToExit([] { PreviewMain(); });
      const std::string& failed = os.callLog.at(at - 1);
      // Decided after the run, since the log is what tells which kind of call was hit.
      if (kind == FaultKind::Short && failed != "read" &&
          failed != "console") {
        continue;  // a short transfer means nothing for the other calls
      }
      EXPECT_EQ(2, code) << failed << " at call " << at;
      EXPECT_EQ(data, os.files[kName].data);
      // When the console itself fails, the reason may never reach it, so such a run is judged by
      // its exit code and the untouched data alone.
      if (failed != "console") {
        EXPECT_EQ(0, os.openFiles) << failed;
        const char* reason =
            kind == FaultKind::Short
                ? "plik skr\xA2" "ci\x88 si\xA9 w trakcie czytania."
                : "b\x88\xA5" "d systemu nr 1117.";
        EXPECT_NE(std::string::npos, os.console.find(reason))
            << failed << ": " << os.console;
      }
    }
  }
}

}  // namespace
