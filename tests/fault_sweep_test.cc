// Every counted platform call of a whole run (start-up and conversion) is
// made to fail in turn, in each way that matters, and the outcome is checked
// against the tool's promise: the run either finishes, or it stops with the
// one report, having converted a prefix of the entries and left the rest as
// they were.
//
// There is no "interrupted call" kind here: an interrupted system call is
// retried inside the platform layer, so it never reaches this interface. The
// end-to-end fault tests interrupt the real calls instead.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/open_mode.h"
#include "startup/startup.h"
#include "tests/fake_platform.h"
#include "tests/ledger_builder.h"
#include "tool/restamp.h"

namespace {

constexpr char kName[] = "2008K880.6";
// The program and the colours file beside it.
const std::string kProgramDir =
    std::string("kpr") + kPathSeparator + "bin" + kPathSeparator;
const std::string kProgram = kProgramDir + "perstam";
const std::string kColours = kProgramDir + "kolory.qx";

struct Fault {
  const char* what;
  FaultKind kind;
  OsCode code;
  size_t shortBytes;  // for short transfers
  // The report's message when the failing call is a read, a write, or any
  // other call.
  const char* read;
  const char* write;
  const char* other;
};

// 17 bytes of an entry end inside its second date.
constexpr size_t kHalf = FakePlatform::kHalf;
const Fault kFaults[] = {
    {"I/O error", FaultKind::Error, 1117, kHalf, "I/O error 1117.",
     "I/O error 1117.", "I/O error 1117."},
    {"full disk", FaultKind::Error, 112, kHalf, "I/O error 112.", "Disk full.",
     "I/O error 112."},
    {"access denied", FaultKind::Error, 5, kHalf, "File access denied.",
     "File access denied.", "File access denied."},
    {"short transfer", FaultKind::Short, 1117, kHalf, "Read beyond end of file.",
     "Disk full.", "I/O error 1117."},
    {"short transfer through a date", FaultKind::Short, 1117, 17,
     "Read beyond end of file.", "Disk full.", "I/O error 1117."},
    {"short transfer, then I/O error", FaultKind::ShortError, 1117, kHalf,
     "I/O error 1117.", "I/O error 1117.", "I/O error 1117."},
    {"short transfer through a date, then I/O error", FaultKind::ShortError,
     1117, 17, "I/O error 1117.", "I/O error 1117.", "I/O error 1117."},
    {"short transfer, then full disk", FaultKind::ShortError, 112, kHalf,
     "I/O error 112.", "Disk full.", "I/O error 112."},
};

struct Outcome {
  int exitCode;
  std::string console;
  std::string data;      // the data file afterwards
  std::string colours;   // the colours file afterwards
  int calls;
  std::vector<std::string> log;
  std::vector<std::string> files;
};

struct Scenario {
  std::string data;
  bool coloursFile = false;
};

const std::string kPalette("\x1E\x0F\x1F\x70\x07\x02\x0F\x0F\x4F\x0F\x70", 11);

Outcome RunOnce(const Scenario& setup, int failAt = 0,
            const Fault& fault = kFaults[0]) {
  FakePlatform os;
  os.arguments = {kName};
  os.executablePath = kProgram;
  os.files[kName].data = setup.data;
  if (setup.coloursFile) os.files[kColours].data = kPalette;
  os.failAt = failAt;
  os.faultKind = fault.kind;
  os.faultCode = fault.code;
  os.shortBytes = fault.shortBytes;
  OpenMode = kDefaultOpenMode;  // as a fresh process has it
  int code = RunToExit([] {
    RunStartup();
    PerstamMain();
  });
  return {code,
          os.console,
          os.files[kName].data,
          setup.coloursFile ? os.files[kColours].data : std::string(),
          os.calls,
          os.callLog,
          os.callFiles};
}

size_t CountDots(const std::string& console) {
  size_t lineEnd = console.find("\r\n");
  if (lineEnd == std::string::npos) return 0;
  size_t dots = 0;
  for (size_t i = lineEnd + 2; i < console.size() && console[i] == '.'; ++i)
    ++dots;
  return dots;
}

class FaultSweep : public testing::TestWithParam<bool> {
 protected:
  static constexpr int kEntries = 4;

  void SetUp() override {
    setup_.data = RandomLedger(kEntries, 150, 20081);
    setup_.coloursFile = GetParam();
    converted_ = Restamped(setup_.data, 6, 2008);
    clean_ = RunOnce(setup_);
    ASSERT_EQ(0, clean_.exitCode) << clean_.console;
    ASSERT_EQ(converted_, clean_.data);
    // With a colours file, start-up's own calls are part of the sweep.
    bool coloursRead = false;
    for (const std::string& file : clean_.files)
      coloursRead = coloursRead || file == kColours;
    ASSERT_EQ(setup_.coloursFile, coloursRead);
  }

  // Checks one run with call `n` failing in the way `fault` says.
  void Check(int n, const Fault& fault) {
    SCOPED_TRACE(testing::Message()
                 << "call " << n << " of " << clean_.calls << " ("
                 << clean_.log[n - 1] << " " << clean_.files[n - 1] << "), "
                 << fault.what);
    const std::string what = clean_.log[n - 1];
    const std::string file = clean_.files[n - 1];
    Outcome out = RunOnce(setup_, n, fault);

    // The colours file is only ever read.
    EXPECT_EQ(setup_.coloursFile ? kPalette : "", out.colours);

    bool ownFile = file.empty() || file == kName;
    // Start-up absorbs its own failures without a word; a short transfer
    // may be continued; in both cases the run must end as a clean one.
    bool mayRecover = !ownFile || (fault.kind == FaultKind::Short &&
                                   (what == "read" || what == "write"));
    if (out.exitCode == 0 && mayRecover) {
      EXPECT_EQ(clean_.console, out.console);
      EXPECT_EQ(converted_, out.data);
      return;
    }
    ASSERT_TRUE(ownFile) << "start-up ended the run: " << out.console;
    ASSERT_EQ(1, out.exitCode) << out.console;

    // The console: what a clean run showed up to the failure, then the
    // report, with nothing after it.
    size_t at = out.console.rfind("Exception EInOutError in module perstam at ");
    ASSERT_NE(std::string::npos, at) << out.console;
    std::string shown = out.console.substr(0, at);
    std::string report = out.console.substr(at);
    EXPECT_EQ(0u, clean_.console.find(shown)) << shown;
    size_t lineEnd = report.find(".\r\n");
    ASSERT_EQ(51u, lineEnd) << report;  // eight hex digits, then ".\r\n"
    EXPECT_EQ(what == "read"    ? fault.read
              : what == "write" ? fault.write
                                : fault.other,
              report.substr(lineEnd + 3));
    // Nothing runs after a failed call, above all no retry of it.
    if (fault.kind != FaultKind::Short) {
      EXPECT_EQ(n, out.calls);
    }

    // The file: the entries before the failing one converted, the failing
    // one and those after it as they were; only a short write may have
    // stored the front part of the failing entry. The row of dots tells
    // which entry failed: one dot for each entry read. The tail never
    // changes, nor does the size.
    ASSERT_EQ(setup_.data.size(), out.data.size());
    size_t tail = kEntries * kEntryBytes;
    EXPECT_EQ(setup_.data.substr(tail), out.data.substr(tail));
    int dots = static_cast<int>(CountDots(shown));
    int failing;  // the entry the failure stopped in
    if (what == "open" || what == "size") {
      EXPECT_EQ("", shown);
      failing = 0;
    } else if (what == "read") {
      failing = dots;
    } else if (what == "write") {
      failing = dots - 1;
    } else if (what == "console") {
      // On a console that is watched, a dot that could not be shown is an
      // entry not converted: the dots shown are the entries converted.
      failing = 0;
      while (failing < kEntries &&
             out.data.compare(failing * kEntryBytes, kEntryBytes, converted_,
                              failing * kEntryBytes, kEntryBytes) == 0)
        ++failing;
      EXPECT_EQ(dots, failing);
    } else {  // flush, close: every entry was written
      failing = kEntries;
      EXPECT_EQ(kEntries, dots);
    }
    ASSERT_GE(failing, 0);
    ASSERT_LE(failing, kEntries);
    for (int e = 0; e < kEntries; ++e) {
      std::string got = out.data.substr(e * kEntryBytes, kEntryBytes);
      std::string old = setup_.data.substr(e * kEntryBytes, kEntryBytes);
      std::string now = converted_.substr(e * kEntryBytes, kEntryBytes);
      if (e < failing) {
        EXPECT_EQ(now, got) << "entry " << e << " is not converted";
      } else if (got != old) {
        size_t front = 0;
        while (front < kEntryBytes && got[front] == now[front]) ++front;
        bool frontNewRestOld = got.compare(front, std::string::npos, old,
                                           front, std::string::npos) == 0;
        EXPECT_TRUE(e == failing && what == "write" &&
                    fault.kind != FaultKind::Error && frontNewRestOld)
            << "entry " << e << " is not as it was";
      }
    }

    // A run without faults finishes the work; one more changes nothing.
    Scenario again = setup_;
    again.data = out.data;
    Outcome second = RunOnce(again);
    EXPECT_EQ(0, second.exitCode);
    EXPECT_EQ(clean_.console, second.console);
    EXPECT_EQ(converted_, second.data);
    again.data = second.data;
    Outcome third = RunOnce(again);
    EXPECT_EQ(0, third.exitCode);
    EXPECT_EQ(converted_, third.data);
  }

  Scenario setup_;
  std::string converted_;
  Outcome clean_;
};

TEST_P(FaultSweep, EveryCallFailedInEveryWay) {
  // The count covers start-up's own file calls too, whatever they are.
  ASSERT_GE(clean_.calls, 12 + 3 * kEntries);
  for (const Fault& fault : kFaults)
    for (int n = 1; n <= clean_.calls; ++n) Check(n, fault);

  // One past the last call fails nothing: the count was complete.
  Outcome past = RunOnce(setup_, clean_.calls + 1);
  EXPECT_EQ(0, past.exitCode);
  EXPECT_EQ(clean_.console, past.console);
}

INSTANTIATE_TEST_SUITE_P(, FaultSweep, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "WithColoursFile"
                                             : "WithoutColoursFile";
                         });

}  // namespace
