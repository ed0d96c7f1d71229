// The POSIX platform's own calls, on the real system: the clock, the codes a
// failed open gives, which names the entry lookup takes, new files and
// directories, full paths, and a line typed at a terminal or a pipe.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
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
    nftw(
        dir_.c_str(),
        [](const char* path, const struct stat*, int type, FTW*) {
          return type == FTW_DP ? rmdir(path) : unlink(path);
        },
        16, FTW_DEPTH | FTW_PHYS);
  }
  std::string Make(const std::string& name) {
    std::string path = dir_ + "/" + name;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    EXPECT_LE(0, fd) << path;
    if (fd >= 0) close(fd);
    return path;
  }
  std::string MakeWith(const std::string& name, const std::string& data) {
    std::string path = Make(name);
    int fd = open(path.c_str(), O_WRONLY);
    EXPECT_EQ(static_cast<ssize_t>(data.size()),
              write(fd, data.data(), data.size()));
    close(fd);
    return path;
  }
  std::string Contents(const std::string& path) {
    std::string data(4096, '\0');
    int fd = open(path.c_str(), O_RDONLY);
    ssize_t got = fd < 0 ? -1 : read(fd, data.data(), data.size());
    if (fd >= 0) close(fd);
    data.resize(got < 0 ? 0 : static_cast<size_t>(got));
    return data;
  }
  std::string dir_;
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

using PosixNewNames = ScratchDir;

TEST_F(PosixNewNames, ANewFileIsHeldAloneAndItsMakersAlone) {
  Platform& os = NativePlatform();
  std::string path = dir_ + "/2008K880.bak";
  FileRef file;
  // Whatever the umask lets through.
  mode_t saved = umask(0);
  OsCode code = os.CreateNew(path.c_str(), &file);
  umask(saved);
  ASSERT_EQ(kOsOk, code);
  struct stat st;
  ASSERT_EQ(0, stat(path.c_str(), &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(0600u, st.st_mode & 07777u) << std::oct << st.st_mode;

  // Held as an open shared with no one is: another open, sharing or not,
  // is refused while it lasts.
  FileRef other;
  EXPECT_EQ(kOsSharingViolation,
            os.Open(path.c_str(), {Access::Read, Sharing::All}, &other));

  // Cut and extended while open.
  size_t done = 0;
  ASSERT_EQ(kOsOk, os.WriteAt(file, 0, "lipiec", 6, &done));
  ASSERT_EQ(kOsOk, os.SetSize(file, 3));
  uint64_t size = 0;
  ASSERT_EQ(kOsOk, os.Size(file, &size));
  EXPECT_EQ(3u, size);
  ASSERT_EQ(kOsOk, os.SetSize(file, 5));
  EXPECT_EQ(std::string("lip\0\0", 5), Contents(path));
  EXPECT_EQ(kOsOk, os.Close(file));
  ASSERT_EQ(kOsOk, os.Open(path.c_str(), {Access::Read, Sharing::All}, &other));
  EXPECT_EQ(kOsOk, os.Close(other));
}

TEST_F(PosixNewNames, ATakenNameIsLeftAsItWas) {
  Platform& os = NativePlatform();
  std::string ledger = MakeWith("2008K880.6", "ksiega");
  ASSERT_EQ(0, chmod(ledger.c_str(), 0604));
  ASSERT_EQ(0, mkdir((dir_ + "/sub").c_str(), 0700));
  ASSERT_EQ(0, symlink((dir_ + "/cel").c_str(), (dir_ + "/wisi").c_str()));
  ASSERT_EQ(0, symlink(ledger.c_str(), (dir_ + "/do-ksiegi").c_str()));
  struct Row {
    std::string name;
    OsCode file;       // CreateNew
    OsCode directory;  // MakeDirectory
  } rows[] = {
      {ledger, 80, 183},
      {dir_ + "/sub", 80, 183},
      {dir_ + "/wisi", 80, 183},  // a link to nothing: never followed
      {dir_ + "/do-ksiegi", 80, 183},
      {dir_ + "/nie-ma/kopia", 3, 3},
      {ledger + "/kopia", 3, 3},  // a file where a directory should be
  };
  for (const Row& row : rows) {
    FileRef file;
    EXPECT_EQ(row.file, os.CreateNew(row.name.c_str(), &file)) << row.name;
    EXPECT_EQ(row.directory, os.MakeDirectory(row.name.c_str())) << row.name;
  }
  EXPECT_EQ("ksiega", Contents(ledger));
  struct stat st;
  ASSERT_EQ(0, stat(ledger.c_str(), &st));
  EXPECT_EQ(0604u, st.st_mode & 07777u);
  EXPECT_NE(0, lstat((dir_ + "/cel").c_str(), &st)) << "made through a link";
  EXPECT_EQ(ENOENT, errno);
}

// The locks are kept in a place of the running user's alone, here one of
// the test's own; put back to the user's own afterwards.
class PosixLocks : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    place_ = dir_ + "/blokady";
    NativePlatform().KeepLocksIn(place_.c_str());
  }
  void TearDown() override {
    NativePlatform().KeepLocksIn("");
    ScratchDir::TearDown();
  }
  // The names in the lock place.
  std::vector<std::string> Held() {
    std::vector<std::string> names;
    DIR* d = opendir(place_.c_str());
    if (!d) return names;
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
        names.push_back(e->d_name);
    closedir(d);
    return names;
  }
  std::string place_;
};

// A missing place is made, its user's alone whatever the umask, and said.
TEST_F(PosixLocks, TheLockPlaceIsMadeForItsUserAlone) {
  Platform& os = NativePlatform();
  mode_t saved = umask(0);
  char told[PATH_MAX + 1];
  OsCode code = os.LockPlace(told, PATH_MAX);
  umask(saved);
  ASSERT_EQ(kOsOk, code);
  EXPECT_EQ(place_, told);
  struct stat st;
  ASSERT_EQ(0, lstat(place_.c_str(), &st));
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(0700u, st.st_mode & 07777u) << std::oct << st.st_mode;
  EXPECT_EQ(geteuid(), st.st_uid);
}

// A place that is not the running user's alone is never used: no lock is
// taken through it and nothing is made in it, or where it leads.
TEST_F(PosixLocks, APlaceNotTheUsersAloneIsRefused) {
  Platform& os = NativePlatform();
  std::string biuro = dir_ + "/biuro";
  ASSERT_EQ(0, mkdir(biuro.c_str(), 0700));
  std::string ours = dir_ + "/nasz";
  ASSERT_EQ(0, mkdir(ours.c_str(), 0700));
  struct Row {
    const char* what;
    std::function<void()> make;
    OsCode code;
  } rows[] = {
      {"a link to a directory of ours",
       [&] { ASSERT_EQ(0, symlink(ours.c_str(), place_.c_str())); },
       kOsLinkRefused},
      {"a file", [&] { Make("blokady"); }, kOsBadDirectory},
      {"open to its group", [&] { ASSERT_EQ(0, mkdir(place_.c_str(), 0770)); },
       kOsAccessDenied},
      {"reachable by others",
       [&] { ASSERT_EQ(0, mkdir(place_.c_str(), 0701)); }, kOsAccessDenied},
      {"another's",
       [&] {
         ASSERT_EQ(0, mkdir(place_.c_str(), 0700));
         ASSERT_EQ(0, chown(place_.c_str(), 65534, 65534));
       },
       kOsAccessDenied},
  };
  // Another's place can be made by root alone (the tests run as root).
  if (geteuid() != 0) GTEST_SKIP() << "giving a directory away needs root";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    os.KeepLocksIn(place_.c_str());
    mode_t saved = umask(0);
    row.make();
    umask(saved);
    char told[PATH_MAX + 1];
    EXPECT_EQ(row.code, os.LockPlace(told, PATH_MAX));
    EXPECT_EQ(place_, told);
    FileRef lock{-1};
    EXPECT_EQ(row.code, os.LockDirectory(biuro.c_str(), true, &lock));
    EXPECT_EQ(row.code,
              os.TakeLock((biuro + "/kprnapraw.lock").c_str(), &lock));
    struct stat st;
    EXPECT_NE(0, lstat((biuro + "/kprnapraw.lock").c_str(), &st));
    EXPECT_TRUE(Held().empty());
    DIR* d = opendir(ours.c_str());
    ASSERT_NE(nullptr, d);
    int names = 0;
    while (readdir(d)) ++names;
    closedir(d);
    EXPECT_EQ(2, names) << "made where the link leads";
    std::remove(place_.c_str());
    rmdir(place_.c_str());
  }
}

// A lock is a file of the place named for the directory's identity, never
// a lock on the directory itself, which anyone who may read it could
// hold: a flock on the directory (held here through a handle of its own,
// as another process would) keeps no lock out, while the same directory
// reached under another name meets its own lock. Nothing is made at the
// lock file's own path: a link planted there keeps what it leads to.
TEST_F(PosixLocks, ALockIsKeptInThePlaceByIdentity) {
  Platform& os = NativePlatform();
  std::string biuro = dir_ + "/biuro";
  ASSERT_EQ(0, mkdir(biuro.c_str(), 0755));
  ASSERT_EQ(0, symlink("biuro", (dir_ + "/skrot").c_str()));
  int held = open(biuro.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_LE(0, held);
  ASSERT_EQ(0, flock(held, LOCK_EX | LOCK_NB));
  FileRef lock{-1};
  ASSERT_EQ(kOsOk, os.LockDirectory(biuro.c_str(), true, &lock));
  FileRef again{-1};
  EXPECT_EQ(kOsSharingViolation,
            os.LockDirectory((dir_ + "/skrot/.").c_str(), false, &again));
  EXPECT_EQ(kOsOk, os.Close(lock));
  ASSERT_EQ(kOsOk, os.LockDirectory((dir_ + "/skrot/.").c_str(), false, &lock));
  EXPECT_EQ(kOsOk, os.LockDirectory(biuro.c_str(), false, &again));
  EXPECT_EQ(kOsOk, os.Close(again));
  EXPECT_EQ(kOsOk, os.Close(lock));
  // The directory itself, as a link, is refused.
  EXPECT_EQ(kOsLinkRefused,
            os.LockDirectory((dir_ + "/skrot").c_str(), true, &lock));
  close(held);

  std::string outside = MakeWith("obcy", "czyjes dane");
  std::string name = biuro + "/kprnapraw.lock";
  ASSERT_EQ(0, symlink(outside.c_str(), name.c_str()));
  FileRef file{-1};
  ASSERT_EQ(kOsOk, os.TakeLock(name.c_str(), &file));
  size_t done = 0;
  ASSERT_EQ(kOsOk, os.WriteAt(file, 0, "1234 od", 7, &done));
  FileRef second{-1};
  EXPECT_EQ(kOsSharingViolation, os.TakeLock(name.c_str(), &second));
  char words[8] = {};
  EXPECT_EQ(kOsOk, os.ReadAt(second, 0, words, 7, &done));
  EXPECT_STREQ("1234 od", words);
  EXPECT_EQ(kOsOk, os.Close(second));
  EXPECT_EQ(kOsOk, os.Close(file));
  EXPECT_EQ("czyjes dane", Contents(outside));
  struct stat st;
  ASSERT_EQ(0, lstat(name.c_str(), &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // Each lock file there its user's alone, one name each.
  std::vector<std::string> names = Held();
  EXPECT_EQ(2u, names.size());
  for (const std::string& n : names) {
    ASSERT_EQ(0, lstat((place_ + "/" + n).c_str(), &st)) << n;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << n;
    EXPECT_EQ(0600u, st.st_mode & 07777u) << n;
  }
}

TEST_F(PosixNewNames, ADirectoryIsMadeOnceAndFlushed) {
  Platform& os = NativePlatform();
  std::string made = dir_ + "/kopie";
  mode_t saved = umask(0);
  OsCode code = os.MakeDirectory(made.c_str());
  umask(saved);
  ASSERT_EQ(kOsOk, code);
  struct stat st;
  ASSERT_EQ(0, stat(made.c_str(), &st));
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // Its maker's alone, whatever the umask.
  EXPECT_EQ(0700u, st.st_mode & 07777u) << std::oct << st.st_mode;
  EXPECT_EQ(183, os.MakeDirectory(made.c_str()));
  std::string file = Make("2008K880.6");
  struct Row {
    std::string path;
    OsCode code;
  } rows[] = {
      {made, 0},
      {dir_, 0},
      {"/", 0},
      {dir_ + "/nie-ma", 2},
      {dir_ + "/nie-ma/dalej", 3},
      {file, 3},  // no directory
  };
  for (const Row& row : rows)
    EXPECT_EQ(row.code, os.FlushDirectory(row.path.c_str())) << row.path;
}

using PosixFullPath = ScratchDir;

TEST_F(PosixFullPath, LinksResolvedAsFarAsThePathExists) {
  char base[PATH_MAX];
  ASSERT_NE(nullptr, realpath(dir_.c_str(), base));
  const std::string b = base;
  ASSERT_EQ(0, mkdir((dir_ + "/biuro").c_str(), 0700));
  ASSERT_EQ(0, mkdir((dir_ + "/biuro/firma").c_str(), 0700));
  Make("biuro/firma/2008K880.6");
  // A link one level up from where it leads: its ".." is where it leads's
  // parent, not the directory holding the link.
  ASSERT_EQ(0, symlink("biuro/firma", (dir_ + "/skrot").c_str()));
  ASSERT_EQ(0, symlink("petla", (dir_ + "/petla").c_str()));
  struct Row {
    std::string name;
    OsCode code;
    std::string full;
  } rows[] = {
      {dir_, 0, b},
      {dir_ + "/skrot", 0, b + "/biuro/firma"},
      {dir_ + "/skrot/2008K880.6", 0, b + "/biuro/firma/2008K880.6"},
      {dir_ + "/skrot/..", 0, b + "/biuro"},
      {dir_ + "/skrot/kopie/2008K880.bak", 0,
       b + "/biuro/firma/kopie/2008K880.bak"},
      // Past what exists, "." and ".." go by the names alone; back on a
      // name that exists, links count again.
      {dir_ + "/skrot/kopie/./a/../b/", 0, b + "/biuro/firma/kopie/b"},
      {dir_ + "/nowy/../skrot//.", 0, b + "/biuro/firma"},
      {dir_ + "/skrot/2008K880.6/x", 0, b + "/biuro/firma/2008K880.6/x"},
      {"/", 0, "/"},
      {"/../..", 0, "/"},
      {dir_ + "/petla/x", 1921, ""},
      {dir_ + "/" + std::string(300, 'n'), 206, ""},
      {"", 2, ""},
  };
  for (const Row& row : rows) {
    char out[PATH_MAX + 1];
    std::memset(out, 'X', sizeof out);
    EXPECT_EQ(row.code, NativePlatform().FullPath(row.name.c_str(), out,
                                                  PATH_MAX))
        << row.name;
    EXPECT_EQ(row.full, out) << row.name;
  }
}

TEST_F(PosixFullPath, ARelativeNameStartsAtTheCurrentDirectory) {
  char base[PATH_MAX];
  ASSERT_NE(nullptr, realpath(dir_.c_str(), base));
  const std::string b = base;
  ASSERT_EQ(0, mkdir((dir_ + "/biuro").c_str(), 0700));
  ASSERT_EQ(0, symlink("biuro", (dir_ + "/skrot").c_str()));
  int here = open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_LE(0, here);
  ASSERT_EQ(0, chdir((dir_ + "/skrot").c_str()));
  char got[3][PATH_MAX + 1];
  OsCode codes[3] = {
      NativePlatform().FullPath(".", got[0], PATH_MAX),
      NativePlatform().FullPath("kopie/2008K880.bak", got[1], PATH_MAX),
      NativePlatform().FullPath("../skrot/x", got[2], PATH_MAX),
  };
  EXPECT_EQ(0, fchdir(here));
  close(here);
  EXPECT_EQ(0, codes[0]);
  EXPECT_EQ(b + "/biuro", got[0]);
  EXPECT_EQ(0, codes[1]);
  EXPECT_EQ(b + "/biuro/kopie/2008K880.bak", got[1]);
  EXPECT_EQ(0, codes[2]);
  EXPECT_EQ(b + "/biuro/x", got[2]);
}

TEST_F(PosixFullPath, APathThatDoesNotFitIsRefused) {
  char base[PATH_MAX];
  ASSERT_NE(nullptr, realpath(dir_.c_str(), base));
  std::string full = std::string(base) + "/kopie/2008K880.bak";
  std::string name = dir_ + "/kopie/2008K880.bak";
  std::vector<char> out(full.size() + 1, 'X');
  EXPECT_EQ(kOsOk, NativePlatform().FullPath(name.c_str(), out.data(),
                                             full.size()));
  EXPECT_EQ(full, out.data());
  EXPECT_EQ(206, NativePlatform().FullPath(name.c_str(), out.data(),
                                           full.size() - 1));
  EXPECT_STREQ("", out.data());
}

TEST(PosixClock, TheLocalTimeIsTheSystemsToTheSecond) {
  // Read between two looks at the system's clock: it is what one of them
  // says, in local time.
  time_t before = std::time(nullptr);
  LocalTime now;
  NativePlatform().GetLocalTime(&now);
  time_t after = std::time(nullptr);
  bool matched = false;
  for (time_t t : {before, after}) {
    struct tm l;
    ASSERT_NE(nullptr, localtime_r(&t, &l));
    matched |= now.date.year == l.tm_year + 1900 &&
               now.date.month == l.tm_mon + 1 && now.date.day == l.tm_mday &&
               now.date.weekDay == l.tm_wday && now.hour == l.tm_hour &&
               now.minute == l.tm_min && now.second == l.tm_sec;
  }
  EXPECT_TRUE(matched) << int(now.date.year) << '-' << int(now.date.month)
                       << '-' << int(now.date.day) << ' ' << int(now.hour)
                       << ':' << int(now.minute) << ':' << int(now.second);
}

// The answers a process with `input` for its standard input and `locale`
// for its charset reads, in a child so that neither touches the tests:
// "terminal" or "no terminal", then for each of `calls` reads "<code>
// <ended> <bytes in hex>", then what a plain read takes after them. `feed`
// runs meanwhile, in this process, which writes to `writer`, the other end.
std::string ReadAnswers(int input, int writer, const char* locale, size_t cap,
                        int calls, const std::function<void()>& feed) {
  int result[2];
  if (pipe(result) != 0) return "no pipe";
  pid_t child = fork();
  if (child == 0) {
    close(result[0]);
    close(writer);
    dup2(input, 0);
    setenv("LC_ALL", locale, 1);
    Platform& os = NativePlatform();
    os.Start(0, nullptr);
    std::string out = os.InputIsTerminal() ? "terminal\n" : "no terminal\n";
    auto hex = [](const char* p, size_t n) {
      std::string h;
      for (size_t i = 0; i < n; ++i) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(p[i]));
        h += two;
      }
      return h;
    };
    for (int i = 0; i < calls; ++i) {
      std::vector<char> line(cap + 1, 'X');
      size_t n = 99;
      bool ended = false;
      OsCode code = os.ReadInputLine(line.data(), cap, &n, &ended);
      out += std::to_string(code) + ' ' + (ended ? '1' : '0') + ' ' +
             hex(line.data(), n) + (line[n] == '\0' ? "" : " unended") + '\n';
    }
    char rest[256];
    ssize_t got = calls > 0 && !isatty(0) ? read(0, rest, sizeof rest) : 0;
    out += "rest " + hex(rest, got > 0 ? static_cast<size_t>(got) : 0) + '\n';
    ssize_t put = write(result[1], out.data(), out.size());
    _exit(put == static_cast<ssize_t>(out.size()) ? 0 : 1);
  }
  close(result[1]);
  if (child < 0) {
    close(result[0]);
    return "no child";
  }
  feed();
  std::string out;
  char piece[4096];
  ssize_t got;
  while ((got = read(result[0], piece, sizeof piece)) > 0 ||
         (got < 0 && errno == EINTR))
    if (got > 0) out.append(piece, static_cast<size_t>(got));
  close(result[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out += "child failed";
  return out;
}

void WriteAll(int fd, const std::string& data) {
  ASSERT_EQ(static_cast<ssize_t>(data.size()),
            write(fd, data.data(), data.size()));
}

TEST(PosixInput, ATerminalLineIsTurnedIntoTheProgramsCodePage) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_LE(0, master) << std::strerror(errno);
  ASSERT_EQ(0, grantpt(master));
  ASSERT_EQ(0, unlockpt(master));
  int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_LE(0, terminal);
  std::string got = ReadAnswers(terminal, master, "C.UTF-8", 16, 5, [&] {
    close(terminal);
    // Enter sends CR, which the terminal makes a line end; Ctrl+D at the
    // start of a line is the end of the input.
    WriteAll(master, "Tak\r");
    WriteAll(master, "\xC5\xBC\xC3\xB3\xC5\x82w i \xE2\x82\xAC\r");
    WriteAll(master,
             "\xC4\x85\xC4\x99\xC5\x9B\xC4\x87\xC5\xBA\xC5\xBC\xC5\x84\xC3\xB3"
             "\xC5\x82\xC4\x84\xC4\x98\xC5\x9A\xC4\x86\xC5\xB9\xC5\xBB\xC5\x83"
             "\xC3\x93\xC5\x81\r");
    WriteAll(master, "nie\r\x04");
  });
  close(master);
  EXPECT_EQ(
      "terminal\n"
      "0 0 54616b\n"
      "0 0 bea28877206920455552\n"  // the euro sign spelt out
      "0 0 a5a99886abbee4a288a4a8978f8dbde3\n"  // cut at 16 bytes
      "0 0 6e6965\n"                // the rest of the long line is gone
      "0 1 \n"
      "rest \n",
      got);
}

TEST(PosixInput, PipedLinesArePlainBytesAndNothingPastThemIsTaken) {
  struct Case {
    std::string input;
    int calls;
    std::string answers;
  } cases[] = {
      {"tak\r\n\xA5\xA4\n" + std::string(20, 'x') + "\nostatnia", 6,
       "no terminal\n"
       "0 0 74616b\n"
       "0 0 a5a4\n"
       "0 0 78787878787878787878787878787878\n"
       "0 0 6f737461746e6961\n"  // without its line end
       "0 1 \n"
       "0 1 \n"
       "rest \n"},
      {"\r\n\njeden\ndwa\n", 3,
       "no terminal\n"
       "0 0 \n"
       "0 0 \n"
       "0 0 6a6564656e\n"
       "rest 6477610a\n"},
  };
  for (const Case& c : cases) {
    int ends[2];
    ASSERT_EQ(0, pipe(ends));
    std::string got = ReadAnswers(ends[0], ends[1], "C", 16, c.calls, [&] {
      close(ends[0]);
      WriteAll(ends[1], c.input);
      close(ends[1]);
    });
    EXPECT_EQ(c.answers, got);
  }
}

using PosixDirectoryOpen = ScratchDir;

// A directory's files opened through its handle, as the survey and the
// repair's plan do: a link listed with a ledger's name, or put in the place
// of a file listed, is refused, never followed to what it names.
TEST_F(PosixDirectoryOpen, ALinkWithALedgersNameIsNeverOpened) {
  Platform& os = NativePlatform();
  ASSERT_EQ(0, mkdir((dir_ + "/biuro").c_str(), 0700));
  ASSERT_EQ(0, mkdir((dir_ + "/inny").c_str(), 0700));
  const std::string other = MakeWith("inny/obcy", "obcy plik");
  MakeWith("biuro/2008K880.6", "ksiega");
  MakeWith("biuro/2009K880.12", "grudzien");
  ASSERT_EQ(0, symlink(other.c_str(), (dir_ + "/biuro/2008K880.5").c_str()));

  DirRef dir;
  ASSERT_EQ(kOsOk, os.OpenDirectory((dir_ + "/biuro").c_str(), &dir));
  std::map<std::string, EntryKind> listed;
  ASSERT_EQ(kOsOk, os.ReadDirectory(
                       dir,
                       [](const char* name, EntryKind kind, void* ctx) {
                         (*static_cast<std::map<std::string, EntryKind>*>(
                             ctx))[name] = kind;
                         return true;
                       },
                       &listed));
  EXPECT_EQ((std::map<std::string, EntryKind>{
                {"2008K880.5", EntryKind::LinkedFile},
                {"2008K880.6", EntryKind::File},
                {"2009K880.12", EntryKind::File}}),
            listed);
  // Listed as a file, then a link put in its place.
  ASSERT_EQ(0, unlink((dir_ + "/biuro/2009K880.12").c_str()));
  ASSERT_EQ(0,
            symlink(other.c_str(), (dir_ + "/biuro/2009K880.12").c_str()));

  struct Row {
    const char* name;
    TOpenMode mode;
    OsCode code;
  } rows[] = {
      {"2008K880.5", {Access::Read, Sharing::All}, 1921},
      {"2008K880.5", {Access::ReadWrite, Sharing::None}, 1921},
      {"2009K880.12", {Access::Read, Sharing::All}, 1921},
      {"2009K880.12", {Access::ReadWrite, Sharing::DenyWrite}, 1921},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FileRef file;
    FileFacts facts;
    OsCode code = os.OpenInDirectory(dir, row.name, row.mode, &file, &facts);
    EXPECT_EQ(row.code, code);
    if (code == kOsOk) {
      EXPECT_EQ(kOsOk, os.Close(file));
    }
  }
  // The file listed as such opens, with its facts.
  FileRef file;
  FileFacts facts;
  ASSERT_EQ(kOsOk, os.OpenInDirectory(dir, "2008K880.6",
                                      {Access::Read, Sharing::All}, &file,
                                      &facts));
  EXPECT_EQ(6u, facts.size);
  EXPECT_EQ(1u, facts.links);
  EXPECT_EQ(kOsOk, os.Close(file));
  EXPECT_EQ(kOsOk, os.CloseDirectory(dir));
  EXPECT_EQ("obcy plik", Contents(other));
}

// Only a regular file is opened: a FIFO or a device under a ledger's name
// is refused without its open ever running (the kernel's own notice of
// opens watches them). A file opened tells its size, identity and the
// blocks it takes, those of a sparse file short of its size.
TEST_F(PosixDirectoryOpen, OnlyARegularFileIsOpenedAndItsBlocksAreTold) {
  Platform& os = NativePlatform();
  ASSERT_EQ(0, mkdir((dir_ + "/biuro").c_str(), 0700));
  std::vector<std::string> special = {dir_ + "/biuro/2008K880.7"};
  ASSERT_EQ(0, mkfifo(special[0].c_str(), 0600));
  // The null device's numbers, where this account may make a node (root).
  if (mknod((dir_ + "/biuro/2008K880.8").c_str(), S_IFCHR | 0600,
            makedev(1, 3)) == 0)
    special.push_back(dir_ + "/biuro/2008K880.8");
  MakeWith("biuro/2008K880.6", std::string(4000, 'k'));
  const std::string sparse = MakeWith("biuro/2008K880.5", std::string(4000, 's'));
  ASSERT_EQ(0, truncate(sparse.c_str(), 64 << 20));
  int opens = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_LE(0, opens);
  for (const std::string& path : special)
    ASSERT_LE(0, inotify_add_watch(opens, path.c_str(), IN_OPEN)) << path;

  DirRef dir;
  ASSERT_EQ(kOsOk, os.OpenDirectory((dir_ + "/biuro").c_str(), &dir));
  for (const std::string& path : special) {
    SCOPED_TRACE(path);
    FileRef file;
    FileFacts facts;
    EXPECT_EQ(5, os.OpenInDirectory(dir, path.c_str() + dir_.size() + 7,
                                    {Access::Read, Sharing::All}, &file,
                                    &facts));
  }
  char notice[4096];
  EXPECT_GT(0, read(opens, notice, sizeof notice)) << "a FIFO or device opened";
  EXPECT_EQ(EAGAIN, errno);
  close(opens);

  struct Row {
    const char* name;
    uint64_t size;
    bool blocksCoverIt;
  } rows[] = {
      {"2008K880.6", 4000, true},
      {"2008K880.5", 64 << 20, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FileRef file;
    FileFacts facts;
    ASSERT_EQ(kOsOk, os.OpenInDirectory(dir, row.name,
                                        {Access::Read, Sharing::All}, &file,
                                        &facts));
    struct stat st;
    ASSERT_EQ(0, stat((dir_ + "/biuro/" + row.name).c_str(), &st));
    EXPECT_EQ(row.size, facts.size);
    EXPECT_EQ(static_cast<uint64_t>(st.st_dev), facts.volume);
    EXPECT_EQ(static_cast<uint64_t>(st.st_ino), facts.index);
    EXPECT_EQ(1u, facts.links);
    EXPECT_EQ(row.blocksCoverIt, facts.taken >= facts.size) << facts.taken;
    EXPECT_EQ(kOsOk, os.Close(file));
  }
  EXPECT_EQ(kOsOk, os.CloseDirectory(dir));
}

// A name given whole (as perstam's is) leads through a link, but to a
// regular file alone: a FIFO or a device there, by a link or not, is
// refused without its open ever running.
TEST_F(PosixDirectoryOpen, ANameGivenWholeOpensARegularFileAlone) {
  Platform& os = NativePlatform();
  const std::string fifo = dir_ + "/kolejka";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  std::vector<std::string> special = {fifo};
  if (mknod((dir_ + "/urzadzenie").c_str(), S_IFCHR | 0600, makedev(1, 3)) ==
      0)
    special.push_back(dir_ + "/urzadzenie");
  const std::string ledger = MakeWith("2008K880.6", std::string(4000, 'k'));
  int opens = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_LE(0, opens);
  for (const std::string& path : special)
    ASSERT_LE(0, inotify_add_watch(opens, path.c_str(), IN_OPEN)) << path;
  const TOpenMode modes[] = {{Access::Read, Sharing::All},
                             {Access::ReadWrite, Sharing::None}};

  for (const std::string& path : special) {
    const std::string link = path + ".link";
    ASSERT_EQ(0, symlink(path.c_str(), link.c_str()));
    for (const std::string& name : {path, link}) {
      for (const TOpenMode& mode : modes) {
        SCOPED_TRACE(name);
        FileRef file;
        EXPECT_EQ(5, os.Open(name.c_str(), mode, &file));
      }
    }
  }

  char notice[4096];
  EXPECT_GT(0, read(opens, notice, sizeof notice)) << "a FIFO or device opened";
  EXPECT_EQ(EAGAIN, errno);
  close(opens);
  // The ledger, through a link too.
  ASSERT_EQ(0, symlink(ledger.c_str(), (ledger + ".link").c_str()));
  for (const std::string& name : {ledger, ledger + ".link"}) {
    SCOPED_TRACE(name);
    FileRef file;
    FileFacts facts;
    ASSERT_EQ(kOsOk, os.Open(name.c_str(), modes[0], &file));
    EXPECT_EQ(kOsOk, os.Facts(file, &facts));
    EXPECT_EQ(4000u, facts.size);
    EXPECT_LE(4000u, facts.taken);
    EXPECT_EQ(kOsOk, os.Close(file));
  }
}

}  // namespace

namespace {

using PosixWriteLimit = ScratchDir;

// Each case runs in a child of its own: the limit holds until the process
// ends. The child reports by its exit code which step went wrong.
int InChild(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

bool KernelHasLandlock() {
  // Whether the guard can be put in force at all, asked in a child so
  // that this process stays free.
  return InChild([] {
           return NativePlatform().LimitWrites(nullptr, 0) ? 0 : 1;
         }) == 0;
}

int Refused(int result) { return result < 0 && errno == EACCES ? 0 : 1; }

TEST_F(PosixWriteLimit, WritesOnlyBeneathTheDirectoriesNamed) {
  if (!KernelHasLandlock()) GTEST_SKIP() << "this kernel has no Landlock";
  std::string inside = dir_ + "/inside", outside = dir_ + "/outside";
  ASSERT_EQ(0, mkdir(inside.c_str(), 0700));
  ASSERT_EQ(0, mkdir(outside.c_str(), 0700));
  ASSERT_EQ(0, mkdir((inside + "/deeper").c_str(), 0700));
  ASSERT_EQ(0, mkdir((outside + "/empty").c_str(), 0700));
  std::string kept = MakeWith("outside/kept", "as it was");
  std::string moved = MakeWith("inside/moved", "x");
  // A link put where a named directory should be is not followed.
  ASSERT_EQ(0, symlink(outside.c_str(), (dir_ + "/link").c_str()));
  int got = InChild([&] {
    const char* named[] = {inside.c_str(), (dir_ + "/link").c_str()};
    if (!NativePlatform().LimitWrites(named, 2)) return 2;
    int fd = open((inside + "/deeper/new").c_str(),
                  O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0 || write(fd, "y", 1) != 1) return 3;
    close(fd);
    if (Refused(open((outside + "/new").c_str(), O_WRONLY | O_CREAT, 0600)))
      return 4;
    if (Refused(open(kept.c_str(), O_WRONLY))) return 5;
    if (Refused(truncate(kept.c_str(), 0))) return 6;
    if (Refused(mkdir((outside + "/d").c_str(), 0700))) return 7;
    if (Refused(unlink(kept.c_str()))) return 8;
    if (Refused(rmdir((outside + "/empty").c_str()))) return 12;
    // Out of the named tree by a rename, or through the link.
    if (Refused(rename(moved.c_str(), (outside + "/moved").c_str()))) return 9;
    if (Refused(open((dir_ + "/link/new").c_str(), O_WRONLY | O_CREAT, 0600)))
      return 10;
    // Reading stays free.
    int rd = open(kept.c_str(), O_RDONLY);
    if (rd < 0) return 11;
    close(rd);
    return 0;
  });
  EXPECT_EQ(0, got);
  EXPECT_EQ("as it was", Contents(kept));
  EXPECT_EQ("y", Contents(inside + "/deeper/new"));
}

// With nothing named, nothing may be written; what was open stays open.
TEST_F(PosixWriteLimit, NothingNamedNothingWritten) {
  if (!KernelHasLandlock()) GTEST_SKIP() << "this kernel has no Landlock";
  std::string open_before = Make("open before");
  int got = InChild([&] {
    int fd = open(open_before.c_str(), O_WRONLY);
    if (fd < 0) return 2;
    if (!NativePlatform().LimitWrites(nullptr, 0)) return 3;
    if (Refused(open((dir_ + "/new").c_str(), O_WRONLY | O_CREAT, 0600)))
      return 4;
    if (write(fd, "z", 1) != 1) return 5;
    close(fd);
    return 0;
  });
  EXPECT_EQ(0, got);
  EXPECT_EQ("z", Contents(open_before));
}

// A copy takes its original's owner, group and permission bits; one whose
// maker may not give it away keeps the owner's bits alone.
TEST_F(PosixWriteLimit, CopyRightsAsCpDashP) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
  ASSERT_EQ(0, chmod(dir_.c_str(), 0755));
  struct Case {
    const char* name;
    mode_t original;  // owned by 65534
    uid_t maker;      // who makes the copy and gives it its rights
    uid_t owner;      // the copy's, after
    mode_t mode;
  } cases[] = {
      // The set-user-ID bit never goes with it.
      {"by root", 04640, 0, 65534, 0640},
      {"by another user", 0644, 65533, 65533, 0600},
  };
  for (const Case& c : cases) {
    std::string original = MakeWith(std::string(c.name) + ".6", "x");
    ASSERT_EQ(0, chown(original.c_str(), 65534, 65534));
    ASSERT_EQ(0, chmod(original.c_str(), c.original));
    std::string copy = Make(std::string(c.name) + ".kopia");
    ASSERT_EQ(0, chown(copy.c_str(), c.maker, c.maker));
    ASSERT_EQ(0, chmod(copy.c_str(), 0600));
    int got = InChild([&] {
      if (c.maker && (setgid(c.maker) != 0 || setuid(c.maker) != 0)) return 2;
      int from = open(original.c_str(), O_RDONLY);
      int to = open(copy.c_str(), O_RDWR);
      if (from < 0 || to < 0) return 3;
      return NativePlatform().CopyRights({from}, {to}) == kOsOk ? 0 : 4;
    });
    EXPECT_EQ(0, got) << c.name;
    struct stat st;
    ASSERT_EQ(0, stat(copy.c_str(), &st));
    EXPECT_EQ(c.owner, st.st_uid) << c.name;
    EXPECT_EQ(c.mode, st.st_mode & 07777u) << c.name << " " << std::oct
                                            << st.st_mode;
  }
}

}  // namespace

namespace {

using PosixRemoveInDirectory = ScratchDir;

// A name removed only while it is what was looked at: a directory swapped
// for a link to another, or a file's name for another file, is left; a
// directory that holds anything is never removed; the name looked at goes.
TEST_F(PosixRemoveInDirectory, OnlyTheNameLookedAtGoes) {
  Platform& os = NativePlatform();
  ASSERT_EQ(0, mkdir((dir_ + "/biuro").c_str(), 0700));
  ASSERT_EQ(0, mkdir((dir_ + "/biuro/ours").c_str(), 0700));
  ASSERT_EQ(0, mkdir((dir_ + "/inny").c_str(), 0700));
  MakeWith("biuro/2008K880.6", "ksiega");
  MakeWith("inny/2008K880.6", "obca");
  DirRef dir;
  ASSERT_EQ(kOsOk, os.OpenDirectory((dir_ + "/biuro").c_str(), &dir));
  NameLook ours, file;
  ASSERT_EQ(kOsOk, os.LookInDirectory(dir, "ours", &ours));
  EXPECT_TRUE(ours.isDirectory && !ours.isLink && ours.ownedByUser);
  EXPECT_EQ(0700u, ours.permissions);
  ASSERT_EQ(kOsOk, os.LookInDirectory(dir, "2008K880.6", &file));
  EXPECT_TRUE(file.isFile && !file.isLink);
  EXPECT_EQ(1u, file.facts.links);

  // Swapped for a link to another directory: refused, nothing removed.
  ASSERT_EQ(0, rename((dir_ + "/biuro/ours").c_str(),
                      (dir_ + "/biuro/moved").c_str()));
  ASSERT_EQ(0, symlink((dir_ + "/inny").c_str(),
                       (dir_ + "/biuro/ours").c_str()));
  EXPECT_EQ(kOsLinkRefused, os.RemoveInDirectory(dir, "ours", true,
                                                 ours.facts));
  struct stat st;
  EXPECT_EQ(0, lstat((dir_ + "/biuro/ours").c_str(), &st));
  EXPECT_EQ(0, lstat((dir_ + "/inny/2008K880.6").c_str(), &st));
  // Another file under the name looked at: refused, nothing removed.
  ASSERT_EQ(0, rename((dir_ + "/inny/2008K880.6").c_str(),
                      (dir_ + "/biuro/2008K880.6").c_str()));
  EXPECT_EQ(kOsLinkRefused, os.RemoveInDirectory(dir, "2008K880.6", false,
                                                 file.facts));
  EXPECT_EQ(0, lstat((dir_ + "/biuro/2008K880.6").c_str(), &st));
  // The directory itself, back, but holding a name: never removed.
  ASSERT_EQ(0, unlink((dir_ + "/biuro/ours").c_str()));
  ASSERT_EQ(0, rename((dir_ + "/biuro/moved").c_str(),
                      (dir_ + "/biuro/ours").c_str()));
  MakeWith("biuro/ours/x", "x");
  EXPECT_NE(kOsOk, os.RemoveInDirectory(dir, "ours", true, ours.facts));
  EXPECT_EQ(0, lstat((dir_ + "/biuro/ours/x").c_str(), &st));
  // Empty, the one looked at: removed.
  ASSERT_EQ(0, unlink((dir_ + "/biuro/ours/x").c_str()));
  EXPECT_EQ(kOsOk, os.RemoveInDirectory(dir, "ours", true, ours.facts));
  EXPECT_NE(0, lstat((dir_ + "/biuro/ours").c_str(), &st));
  ASSERT_EQ(kOsOk, os.CloseDirectory(dir));
}

}  // namespace

namespace {

using PosixSpaceTaken = ScratchDir;

// The room a file takes, asked through its directory as the repair's plan
// asks it: what the disk says of the name itself, a link's own and never
// what it names.
TEST_F(PosixSpaceTaken, ThroughTheDirectoryOfTheNameItself) {
  Platform& os = NativePlatform();
  ASSERT_EQ(0, mkdir((dir_ + "/biuro").c_str(), 0700));
  const std::string big = MakeWith("biuro/2008K880.6", std::string(40000, 'x'));
  ASSERT_EQ(0, symlink(big.c_str(), (dir_ + "/biuro/2008K880.5").c_str()));
  auto blocks = [](const std::string& path) {
    struct stat st;
    EXPECT_EQ(0, lstat(path.c_str(), &st)) << path;
    return static_cast<uint64_t>(st.st_blocks) * 512;
  };
  DirRef dir;
  ASSERT_EQ(kOsOk, os.OpenDirectory((dir_ + "/biuro").c_str(), &dir));
  uint64_t taken = 0;
  ASSERT_EQ(kOsOk, os.SpaceTakenIn(dir, "2008K880.6", &taken));
  EXPECT_EQ(blocks(big), taken);
  EXPECT_LE(40000u, taken);
  ASSERT_EQ(kOsOk, os.SpaceTakenIn(dir, "2008K880.5", &taken));
  EXPECT_EQ(blocks(dir_ + "/biuro/2008K880.5"), taken);
  EXPECT_GT(40000u, taken);
  EXPECT_EQ(2, os.SpaceTakenIn(dir, "2008K880.7", &taken));
  EXPECT_EQ(kOsOk, os.CloseDirectory(dir));
  // No directory: the name is a path.
  ASSERT_EQ(kOsOk, os.SpaceTakenIn(DirRef{}, big.c_str(), &taken));
  EXPECT_EQ(blocks(big), taken);
}

}  // namespace
