// The scan through the fake platform: that every failing call costs only
// its own file or directory, that nothing is ever written, and where the
// progress line goes. Exit codes: 0 nothing to change, 1 dates to change,
// 2 an error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ledger/entry.h"
#include "preview/preview.h"
#include "tests/fake_platform.h"

namespace {

std::string Path(std::initializer_list<const char*> parts) {
  std::string path;
  for (const char* part : parts) {
    if (!path.empty()) path += kPathSeparator;
    path += part;
  }
  return path;
}

// `count` entries, each with one date of the given month in 2008.
std::string Entries(int count, int month) {
  std::string data;
  for (int i = 0; i < count; ++i) {
    std::string e(EntrySize, '\x5A');
    e.replace(DateFields[0], 4, std::string{5, static_cast<char>(month),
                                            '\xD8', '\x07'});
    data += e;
  }
  return data;
}

// Two clients, one with a copied month; 300 entries make the copied one
// take two reads.
void Office(FakePlatform& os) {
  os.files[Path({"biuro", "a", "2008K880.6"})].data = Entries(2, 6);
  os.files[Path({"biuro", "b", "2008K880.6"})].data = Entries(300, 7);
  os.files[Path({"biuro", "b", "notatki.txt"})].data = "x";
  os.arguments = {"--scan", "biuro"};
}

TEST(ScanFaults, EveryFailingCallCostsOnlyItsOwnPart) {
  int calls;
  {
    FakePlatform clean;
    Office(clean);
    ASSERT_EQ(1, RunToExit([] { PreviewMain(); }));
    calls = clean.calls;
    // The look-alike is never opened.
    for (const std::string& file : clean.callFiles)
      EXPECT_EQ(std::string::npos, file.find("notatki"));
  }
  const std::string rowA = Path({"biuro", "a", "2008K880.6"});
  const std::string rowB = Path({"biuro", "b", "2008K880.6"});
  for (FaultKind kind : {FaultKind::Error, FaultKind::Short}) {
    for (int at = 1; at <= calls; ++at) {
      FakePlatform os;
      Office(os);
      os.failAt = at;
      os.faultKind = kind;
      int code = RunToExit([] { PreviewMain(); });
      const std::string& failed = os.callLog.at(at - 1);
      const std::string& file = os.callFiles.at(at - 1);
      if (kind == FaultKind::Short && failed != "read" && failed != "console")
        continue;  // a short transfer means nothing for the other calls
      SCOPED_TRACE(failed + " of " + file + " at call " +
                   std::to_string(at));
      EXPECT_EQ(2, code);
      EXPECT_EQ(0, os.openFiles);
      for (const std::string& call : os.callLog) EXPECT_NE("write", call);
      if (failed == "console") continue;  // nothing left to tell it on
      EXPECT_NE(std::string::npos,
                os.console.find("B\x88\xA9" "d\xA2w:                             1\r\n"))
          << os.console;
      // The other client's file is still scanned and shown.
      if (file.find(Path({"biuro", "a"})) == 0) {
        EXPECT_NE(std::string::npos, os.console.find(rowB + "\r\n"));
      }
      if (file.find(Path({"biuro", "b"})) == 0) {
        EXPECT_NE(std::string::npos, os.console.find(rowA + "\r\n"));
      }
    }
  }
}

// JSON for one file: any failing call ends as an error, never as a verdict,
// and the file is never written.
TEST(JsonFaults, EveryFailingCallEndsAsAnError) {
  const std::string name = "2008K880.6";
  int calls;
  {
    FakePlatform clean;
    clean.files[name].data = Entries(3, 7);
    clean.arguments = {"--json", name};
    ASSERT_EQ(1, RunToExit([] { PreviewMain(); }));
    EXPECT_EQ('{', clean.console.front());
    calls = clean.calls;
  }
  for (int at = 1; at <= calls; ++at) {
    FakePlatform os;
    os.files[name].data = Entries(3, 7);
    os.arguments = {"--json", name};
    os.failAt = at;
    EXPECT_EQ(2, RunToExit([] { PreviewMain(); }))
        << os.callLog.at(at - 1) << " at call " << at;
    // As in the listing, a console that fails ends the run at once and the
    // process's end lets go of the file.
    if (os.callLog.at(at - 1) != "console") {
      EXPECT_EQ(0, os.openFiles);
    }
    EXPECT_EQ(Entries(3, 7), os.files[name].data);
  }
}

TEST(ScanProgress, OnlyOnStandardErrorAndClearedAtTheEnd) {
  std::string quiet;
  {
    FakePlatform os;
    Office(os);
    EXPECT_EQ(1, RunToExit([] { PreviewMain(); }));
    EXPECT_EQ("", os.progress);
    quiet = os.console;
  }
  FakePlatform os;
  Office(os);
  os.progressShown = true;
  os.clockStep = 1000;  // every file takes a while
  EXPECT_EQ(1, RunToExit([] { PreviewMain(); }));
  EXPECT_EQ(quiet, os.console);
  // "kprdaty: plików 1, pozycji 2" in code page 852.
  EXPECT_EQ(0u, os.progress.find("\rkprdaty: plik\xA2w 1, pozycji 2"))
      << os.progress;
  EXPECT_NE(std::string::npos,
            os.progress.find("\rkprdaty: plik\xA2w 2, pozycji 302"));
  // The last drawing is wiped: spaces between two carriage returns.
  ASSERT_LT(2u, os.progress.size());
  EXPECT_EQ('\r', os.progress.back());
  size_t start = os.progress.find_last_not_of(' ', os.progress.size() - 2);
  EXPECT_EQ('\r', os.progress[start]);
  EXPECT_LT(start, os.progress.size() - 2);
}

}  // namespace
