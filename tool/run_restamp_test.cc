// The conversion run through the fake platform: what the console shows,
// what the file holds and how the process ends, with and without failures.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "ledger/entry.h"
#include "tests/fake_platform.h"
#include "tool/restamp.h"
#include "tool/texts.h"

namespace {

constexpr char kName[] = "2008K880.6";

std::string Entry(int i, uint8_t month) {
  std::string e(EntrySize, '\0');
  for (size_t b = 0; b < EntrySize; ++b) e[b] = static_cast<char>(i * 11 + b);
  for (size_t k = 0; k < DateFieldCount; ++k) {
    size_t o = DateFields[k];
    if (k == 2) {  // one empty date per entry
      e.replace(o, 4, 4, '\0');
      continue;
    }
    e[o] = static_cast<char>(1 + k + i);
    e[o + 1] = static_cast<char>(month);
    e[o + 2] = static_cast<char>(0xD8);
    e[o + 3] = 0x07;
  }
  return e;
}

std::string Ledger(int count, uint8_t month, const std::string& tail = "") {
  std::string data;
  for (int i = 0; i < count; ++i) data += Entry(i, month);
  return data + tail;
}

std::string CountLine(int n) {
  return std::string(kConverting) + kName + kEntryCount + std::to_string(n) +
         "\r\n";
}

class RunRestampTest : public testing::Test {
 protected:
  void SetUp() override { os.arguments = {kName}; }

  int Run() { return RunToExit([] { PerstamMain(); }); }

  // The call number of the `occurrence`-th call of a kind in a clean run.
  int CallOf(const std::string& data, const char* what, int occurrence) {
    FakePlatform clean;
    clean.arguments = {kName};
    clean.files[kName].data = data;
    RunToExit([] { PerstamMain(); });
    for (size_t i = 0; i < clean.callLog.size(); ++i)
      if (clean.callLog[i] == what && --occurrence == 0)
        return static_cast<int>(i + 1);
    ADD_FAILURE() << "no such call: " << what;
    return 0;
  }

  FakePlatform os;
};

TEST_F(RunRestampTest, ConvertsEveryEntryAndLeavesTheTail) {
  os.files[kName].data = Ledger(3, 7, std::string(200, '\xEE'));
  EXPECT_EQ(0, Run());
  EXPECT_EQ(CountLine(3) + "...\r\nKoniec.\r\n", os.console);
  EXPECT_EQ(Ledger(3, 6, std::string(200, '\xEE')), os.files[kName].data);
  EXPECT_EQ(0, os.openFiles);
  ASSERT_EQ(1u, os.openModes.size());
  EXPECT_EQ(Sharing::All, os.openModes[0].sharing);
  EXPECT_EQ(Access::ReadWrite, os.openModes[0].access);
}

TEST_F(RunRestampTest, ShortFileHasNoEntryAndIsUntouched) {
  os.files[kName].data = std::string(399, 'x');
  EXPECT_EQ(0, Run());
  EXPECT_EQ(CountLine(0) + "\r\nKoniec.\r\n", os.console);
  EXPECT_EQ(std::string(399, 'x'), os.files[kName].data);
}

TEST_F(RunRestampTest, OpensUnderTheModeStartUpLeft) {
  os.files[kName].data = Ledger(1, 7);
  TOpenMode saved = OpenMode;
  OpenMode = TOpenMode{Access::ReadWrite, Sharing::None};
  EXPECT_EQ(0, Run());
  OpenMode = saved;
  ASSERT_EQ(1u, os.openModes.size());
  EXPECT_EQ(Sharing::None, os.openModes[0].sharing);
}

TEST_F(RunRestampTest, UsageTextIsExact) {
  os.arguments = {"2008K880."};
  EXPECT_EQ(0, Run());
  std::string expected = "\r\n\r\n";
  for (const char* line : {kUsage1, kUsage2, kUsage3, kUsage4, kUsage5,
                           kUsage6, kUsage7, kUsage8, kUsage9})
    expected += std::string(line) + "\r\n";
  EXPECT_EQ(expected, os.console);
  EXPECT_EQ(std::string("\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20i skopiowa\x88"),
            std::string(kUsage4).substr(0, 21));
}

TEST_F(RunRestampTest, MissingFileReportsBeforeAnyOutput) {
  EXPECT_EQ(1, Run());
  EXPECT_TRUE(std::regex_match(
      os.console,
      std::regex("Exception EInOutError in module perstam at [0-9A-F]{8}\\.\r\n"
                 "File not found\\.")))
      << os.console;
}

TEST_F(RunRestampTest, MoreEntriesThanFit32BitsIsARangeErrorBeforeWriting) {
  os.files[kName].data = Ledger(2, 7);
  os.sizeOverride = (uint64_t{1} << 31) * EntrySize;
  EXPECT_EQ(1, Run());
  EXPECT_EQ(0u, os.console.find("Exception ERangeError in module perstam at "));
  EXPECT_NE(std::string::npos, os.console.find("\r\nRange check error."));
  EXPECT_EQ(Ledger(2, 7), os.files[kName].data);
}

TEST_F(RunRestampTest, LargestCountThatFitsIsAccepted) {
  // Only the count line matters here; the first read fails at once.
  os.files[kName].data = "";
  os.sizeOverride = uint64_t{INT32_MAX} * EntrySize + 399;
  EXPECT_EQ(1, Run());
  EXPECT_EQ(0u, os.console.find(CountLine(INT32_MAX)));
  EXPECT_NE(std::string::npos, os.console.find("Read beyond end of file."));
}

// A failure at a given call of a 4-entry run: what must be left behind.
struct FaultCase {
  const char* what;
  const char* call;   // kind of call that fails
  int occurrence;     // which one of that kind (1-based)
  FaultKind kind;
  OsCode code;
  const char* message;
  int converted;      // entries carrying the new period
  int dots;           // entries read
  bool tornEntry;     // the entry after the converted ones is part-written
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.what; }

class FaultTest : public RunRestampTest,
                  public testing::WithParamInterface<FaultCase> {};

TEST_P(FaultTest, StopsWithReportAndKeepsEntriesWhole) {
  const FaultCase& c = GetParam();
  const std::string before = Ledger(4, 7);
  os.failAt = CallOf(before, c.call, c.occurrence);
  os.faultKind = c.kind;
  os.faultCode = c.code;
  os.files[kName].data = before;

  EXPECT_EQ(1, Run());

  const std::string& data = os.files[kName].data;
  ASSERT_EQ(before.size(), data.size());
  for (int i = 0; i < 4; ++i) {
    std::string got = data.substr(i * EntrySize, EntrySize);
    if (i < c.converted) {
      EXPECT_EQ(Entry(i, 6), got) << "entry " << i << " should be converted";
    } else if (i == c.converted && c.tornEntry) {
      EXPECT_EQ(Entry(i, 6).substr(0, EntrySize / 2), got.substr(0, EntrySize / 2));
    } else {
      EXPECT_EQ(Entry(i, 7), got) << "entry " << i << " should be as it was";
    }
  }

  // A failed open or size comes before the count line.
  bool counted = std::string(c.call) != "open" && std::string(c.call) != "size";
  std::string prefix = counted ? CountLine(4) + std::string(c.dots, '.') : "";
  if (std::string(c.call) != "console" || c.occurrence > 5) {
    EXPECT_EQ(0u, os.console.find(prefix)) << os.console;
  }
  std::string tail = std::string(".\r\n") + c.message;
  if (tail.back() != '.') tail += '.';
  EXPECT_TRUE(os.console.size() >= tail.size() &&
              os.console.compare(os.console.size() - tail.size(), tail.size(),
                                 tail) == 0)
      << os.console;
  EXPECT_EQ(std::string::npos, os.console.find("Koniec"));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultTest,
    testing::Values(
        FaultCase{"open denied", "open", 1, FaultKind::Error, 5,
                  "File access denied", 0, 0, false},
        FaultCase{"open shared", "open", 1, FaultKind::Error, 32,
                  "I/O error 32", 0, 0, false},
        FaultCase{"size", "size", 1, FaultKind::Error, 1117, "I/O error 1117",
                  0, 0, false},
        FaultCase{"read in the middle", "read", 3, FaultKind::Error, 1117,
                  "I/O error 1117", 2, 2, false},
        FaultCase{"short read", "read", 2, FaultKind::Short, 0,
                  "Read beyond end of file", 1, 1, false},
        FaultCase{"failed write", "write", 2, FaultKind::Error, 1117,
                  "I/O error 1117", 1, 2, false},
        FaultCase{"disk full on write", "write", 3, FaultKind::Error, 112,
                  "Disk full", 2, 3, false},
        FaultCase{"short write", "write", 1, FaultKind::Short, 0, "Disk full",
                  0, 1, true},
        FaultCase{"short write then error", "write", 4, FaultKind::ShortError,
                  1117, "I/O error 1117", 3, 4, true},
        FaultCase{"flush", "flush", 1, FaultKind::Error, 1117,
                  "I/O error 1117", 4, 4, false},
        FaultCase{"close", "close", 1, FaultKind::Error, 6, "I/O error 6", 4,
                  4, false},
        FaultCase{"count line", "console", 1, FaultKind::Error, 109,
                  "I/O error 109", 0, 0, false},
        FaultCase{"a dot", "console", 7, FaultKind::Error, 109,
                  "I/O error 109", 1, 1, false},
        FaultCase{"Koniec", "console", 11, FaultKind::Error, 109,
                  "I/O error 109", 4, 4, false}),
    [](const testing::TestParamInfo<FaultCase>& info) {
      std::string name = info.param.what;
      for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

}  // namespace
