// The scan's progress line and the edges of its walk, through the scan's
// entry alone and the fake platform: what is drawn on standard error and
// when, a progress write that fails, and paths at the length limit. The
// expected texts are the bytes a person sees (code page 852), written out.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "preview/scan.h"
#include "tests/fake_platform.h"
#include "tests/ledger_builder.h"

namespace {

std::string Join(const std::string& a, const std::string& b) {
  return a + kPathSeparator + b;
}

// `count` entries dated July 2008: each one a June file would change.
std::string July(int count) {
  std::string data;
  for (int i = 0; i < count; ++i)
    data += Entry({Date(1 + i % 28, 7, 2008), kNoDate, kNoDate, kNoDate,
                   kNoDate});
  return data;
}

// Two clients: two entries in the first file, 300 in the second.
void Office(FakePlatform& os) {
  os.files[Join(Join("biuro", "a"), "2008K880.6")].data = July(2);
  os.files[Join(Join("biuro", "b"), "2008K880.6")].data = July(300);
}

int Scan(const char* directory) {
  Options options;
  options.scan = true;
  options.directories = {directory};
  return RunToExit([&] { ScanMain(options); });
}

// "\rkprdaty: plików F, pozycji E", and the blanking of it.
std::string Counter(const char* files, const char* entries) {
  return std::string("\rkprdaty: plik\xA2w ") + files + ", pozycji " +
         entries;
}
std::string Wipe(const std::string& counter) {
  std::string wipe(counter.size() + 1, ' ');  // its columns, between two \r
  wipe.front() = '\r';
  wipe.back() = '\r';
  return wipe;
}

const std::string kFirst = Counter("1", "2");
const std::string kSecond = Counter("2", "302");

std::string QuietConsole() {
  FakePlatform os;
  Office(os);
  EXPECT_EQ(1, Scan("biuro"));
  return os.console;
}

TEST(ScanProgressLine, DrawnOnceTheScanHasTakenHalfASecond) {
  // The clock moves on by `step` ms at each look: the scan starts at one
  // step, the first row is drawn at two, the second at three.
  struct Case {
    uint64_t step;
    std::string drawn;
  } cases[] = {
      {1000, kFirst + Wipe(kFirst) + kSecond + Wipe(kSecond)},
      // Exactly half a second after the start counts.
      {500, kFirst + Wipe(kFirst) + kSecond + Wipe(kSecond)},
      {499, kSecond + Wipe(kSecond)},
      {250, kSecond + Wipe(kSecond)},
      {100, ""},
  };
  const std::string quiet = QuietConsole();
  for (const Case& c : cases) {
    FakePlatform os;
    Office(os);
    os.progressShown = true;
    os.clockStep = c.step;
    EXPECT_EQ(1, Scan("biuro")) << c.step;
    EXPECT_EQ(c.drawn, os.progress) << "clock step " << c.step;
    EXPECT_EQ(quiet, os.console) << c.step;
  }
}

// However many files go by, the counter is drawn at most ten times a
// second: a thousand files at 10 ms each make 10 s, so at most 100 drawings
// (and as many wipings), never one a file.
TEST(ScanProgressLine, AtMostTenDrawingsASecond) {
  FakePlatform os;
  for (int i = 0; i < 1000; ++i)
    os.files[Join(Join("biuro", std::to_string(1000 + i)), "2008K880.6")]
        .data = July(1);
  os.progressShown = true;
  os.clockStep = 10;
  EXPECT_EQ(1, Scan("biuro"));
  size_t drawn = 0;
  for (size_t at = os.progress.find("\rkprdaty"); at != std::string::npos;
       at = os.progress.find("\rkprdaty", at + 1))
    ++drawn;
  EXPECT_LE(drawn, 101u) << os.progressWrites;
  EXPECT_GE(drawn, 90u) << os.progressWrites;
  EXPECT_LE(os.progressWrites, 2 * 101);
}

TEST(ScanProgressLine, NotDrawnWhereStandardErrorIsNoTerminal) {
  FakePlatform os;
  Office(os);
  os.clockStep = 1000;
  EXPECT_EQ(1, Scan("biuro"));
  EXPECT_EQ("", os.progress);
  EXPECT_EQ(0, os.progressWrites);
}

TEST(ScanProgressLine, AFailedWriteEndsTheProgressButNotTheScan) {
  // The first write (the first counter) or the second (its wiping) fails:
  // nothing is written to standard error after it, and the output and the
  // exit code are those of a quiet scan.
  struct Case {
    int failAt;
    std::string drawn;
  } cases[] = {{1, ""}, {2, kFirst}};
  const std::string quiet = QuietConsole();
  for (const Case& c : cases) {
    FakePlatform os;
    Office(os);
    os.progressShown = true;
    os.clockStep = 1000;
    os.progressFailAt = c.failAt;
    EXPECT_EQ(1, Scan("biuro")) << c.failAt;
    EXPECT_EQ(c.drawn, os.progress) << "write " << c.failAt << " failing";
    EXPECT_EQ(c.failAt, os.progressWrites) << c.failAt;
    EXPECT_EQ(quiet, os.console) << c.failAt;
  }
}

// The longest path walked is 4095 bytes, the system's own limit less its
// NUL: a ledger whose path is exactly that long is read, one byte more is
// reported and skipped.
TEST(ScanPathLimit, ALedgerAtTheLimitIsReadOneBeyondIsReported) {
  const std::string name = "2008K880.6";
  const std::string row =
      "06.2008           1           1           0      0  ";
  const std::string tooLong = "za d\x88uga \x98" "cie\xBE" "ka.\r\n";
  for (size_t length : {size_t{4095}, size_t{4096}}) {
    SCOPED_TRACE(length);
    const std::string dir(length - 1 - name.size(), 'd');
    FakePlatform os;
    os.files[Join(dir, name)].data = July(1);
    int code = Scan(dir.c_str());
    if (length == 4095) {
      EXPECT_EQ(1, code);
      EXPECT_NE(std::string::npos,
                os.console.find(row + Join(dir, name) + "\r\n"));
      EXPECT_EQ(std::string::npos, os.console.find(tooLong));
    } else {
      EXPECT_EQ(2, code);
      EXPECT_EQ(std::string::npos, os.console.find(row));
      EXPECT_NE(std::string::npos, os.console.find(tooLong));
    }
  }
}

TEST(ScanPathLimit, ADirectoryGivenAtTheLimitIsWalked) {
  for (size_t length : {size_t{4095}, size_t{4096}}) {
    SCOPED_TRACE(length);
    const std::string dir(length, 'd');
    FakePlatform os;
    os.files[dir].isDirectory = true;
    EXPECT_EQ(length == 4095 ? 0 : 2, Scan(dir.c_str()));
    EXPECT_EQ(length == 4095 ? 1 : 0,
              std::count(os.callLog.begin(), os.callLog.end(), "list"));
  }
}

// A path past the limit is shown whole and as what it is, in the text and
// in JSON alike.
TEST(ScanPathLimit, APathPastTheLimitIsNamedWholeAsWhatItIs) {
  const std::string dir(4090, 'd');
  const std::string file = Join(dir, "2008K880.12");
  const std::string sub = Join(dir, "2008K880.123");
  for (bool json : {false, true}) {
    SCOPED_TRACE(json);
    FakePlatform os;
    os.files[file].data = July(1);
    os.files[Join(sub, "2008K880.1")].data = July(1);
    Options options;
    options.scan = true;
    options.json = json;
    options.directories = {dir};
    EXPECT_EQ(2, RunToExit([&] { ScanMain(options); }));
    if (!json) {
      EXPECT_NE(std::string::npos,
                os.console.find("B\x88\xA5" "d: nie mo\xBE" "na otworzy\x86 "
                                "pliku " + file + ": za d\x88uga \x98"
                                "cie\xBE" "ka.\r\n"));
      EXPECT_NE(std::string::npos,
                os.console.find("B\x88\xA5" "d: nie mo\xBE" "na odczyta\x86 "
                                "katalogu " + sub + ": za d\x88uga \x98"
                                "cie\xBE" "ka.\r\n"));
    } else {
      // JSON writes a Windows separator as "\\".
      auto quoted = [](std::string path) {
        for (size_t at = path.find('\\'); at != std::string::npos;
             at = path.find('\\', at + 2))
          path.insert(at, 1, '\\');
        return path;
      };
      EXPECT_NE(std::string::npos,
                os.console.find("{\"error\":{\"reason\":\"path_too_long\","
                                "\"step\":\"path\"},\"path\":\"" + quoted(file) +
                                "\",\"type\":\"file\"}"))
          << os.console.substr(0, 300);
      EXPECT_NE(std::string::npos,
                os.console.find("{\"error\":{\"reason\":\"path_too_long\","
                                "\"step\":\"path\"},\"path\":\"" + quoted(sub) +
                                "\",\"type\":\"directory\"}"));
    }
  }
}

}  // namespace
