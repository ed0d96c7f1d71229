// The POSIX platform's own calls, on the real system: the clock, the codes a
// failed open gives, and which names the entry lookup takes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

// A directory of the test's own, removed afterwards.
class ScratchDir : public testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") +
                          "/perstam-posix-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    dir_ = pattern;
  }
  void TearDown() override {
    for (const std::string& f : made_) unlink(f.c_str());
    rmdir((dir_ + "/sub").c_str());
    rmdir(dir_.c_str());
  }
  std::string Make(const std::string& name) {
    std::string path = dir_ + "/" + name;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    EXPECT_LE(0, fd) << path;
    if (fd >= 0) close(fd);
    made_.push_back(path);
    return path;
  }
  std::string dir_;
  std::vector<std::string> made_;
};

using PosixOpen = ScratchDir;
using PosixFindEntry = ScratchDir;

TEST_F(PosixOpen, AMissingFileIsNotAMissingDirectory) {
  ASSERT_EQ(0, mkdir((dir_ + "/sub").c_str(), 0700));
  std::string file = Make("2008K880.6");
  // A name directly under the root has the root for its directory, which
  // always exists: the file is what is missing.
  std::string atRoot = "/perstam-no-such-file-" + std::to_string(getpid());
  struct Row {
    std::string name;
    OsCode code;
  } rows[] = {
      {atRoot, 2},
      {atRoot + "/2008K880.6", 3},
      {dir_ + "/2008K880.7", 2},
      {dir_ + "/sub/2008K880.6", 2},
      {dir_ + "/nie-ma/2008K880.6", 3},
      {file + "/2008K880.6", 3},  // a file where a directory should be
  };
  for (const Row& row : rows) {
    FileRef f;
    EXPECT_EQ(row.code, NativePlatform().Open(row.name.c_str(),
                                              kDefaultOpenMode, &f))
        << row.name;
  }
}

TEST_F(PosixFindEntry, ANameEndingInASeparatorOrABareRootIsNoEntry) {
  ASSERT_EQ(0, mkdir((dir_ + "/sub").c_str(), 0700));
  std::string file = Make("kolory.qx");
  struct Row {
    std::string name;
    bool found;
    bool directory;
  } rows[] = {
      {dir_ + "/sub", true, true},
      {dir_ + "/sub/", false, false},
      {file, true, false},
      {dir_ + "/kolory.q?", true, false},
      {dir_ + "/nic", false, false},
      {"/", false, false},
      {"", false, false},
  };
  for (const Row& row : rows) {
    bool isDirectory = !row.directory;
    EXPECT_EQ(row.found, NativePlatform().FindEntry(row.name.c_str(),
                                                    &isDirectory))
        << row.name;
    if (row.found) {
      EXPECT_EQ(row.directory, isDirectory) << row.name;
    }
  }
}

TEST(PosixClock, MillisecondsKeepPaceWithTheSystemsSteadyClock) {
  // The platform's clock read between two looks at the steady clock, then
  // again once that has moved on by 50 ms: the platform's count moved on by
  // as much as the steady clock did between the reads, to within the
  // millisecond each reading drops.
  using Clock = std::chrono::steady_clock;
  auto ms = [](Clock::duration d) {
    return std::chrono::duration_cast<std::chrono::microseconds>(d).count() /
           1000.0;
  };
  Platform& os = NativePlatform();
  Clock::time_point a0 = Clock::now();
  uint64_t first = os.Milliseconds();
  Clock::time_point a1 = Clock::now();
  while (Clock::now() - a1 < std::chrono::milliseconds(50)) {
  }
  Clock::time_point b0 = Clock::now();
  uint64_t second = os.Milliseconds();
  Clock::time_point b1 = Clock::now();
  double moved = static_cast<double>(second - first);
  EXPECT_GE(moved, ms(b0 - a1) - 1) << "the platform's clock is slow";
  EXPECT_LE(moved, ms(b1 - a0) + 1) << "the platform's clock is fast";
}

}  // namespace
