// Starting a program through the native platform: a helper program built
// beside the tests shows what it was given, where it ran and how it ends.
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr const char* kHelperName = "run_helper.exe";
#else
constexpr const char* kHelperName = "run_helper";
#endif

// Each test gets a directory of its own, the helper's path and a ProgramRun. Run fills run_, and
// Output and the checks read from it, so one test's later run replaces what an earlier one left
// there.
class RunProgram : public testing::Test {
 protected:
  void SetUp() override {
    fs::path base = fs::temp_directory_path();
    for (int i = 0;; ++i) {
      // The blank before "dane" puts a space in every working directory handed over, so a path
      // split at spaces would show.
      dir_ = base / ("perstam-run-" + std::to_string(i) + " dane");
      // create_directory gives false for a name already there, so leftovers of another run are
      // stepped over: if "perstam-run-0 dane" exists, number 1 is tried.
      if (fs::create_directory(dir_)) break;
      ASSERT_LT(i, 10000);
    }
    char self[4096];
    size_t n = os_.ExecutablePath(self, sizeof self - 1);
    helper_ = (fs::path(std::string(self, n)).parent_path() / kHelperName)
                  .string();
    // A fatal failure here keeps the test body from running; TearDown still removes the directory.
    ASSERT_TRUE(fs::exists(helper_)) << helper_;
    run_ = std::make_unique<ProgramRun>();
  }
  void TearDown() override { fs::remove_all(dir_); }

  OsCode Run(const std::vector<std::string>& arguments,
             const std::string& directory) {
    std::vector<const char*> pointers;
    // The loop must take references: the pointers borrow the strings' own characters, and a copy
    // would be gone before the call below.
    for (const std::string& a : arguments) pointers.push_back(a.c_str());
    return os_.RunProgram(helper_.c_str(), pointers.data(), pointers.size(),
                          directory.c_str(), run_.get());
  }
  // Built from the stored length, so a zero byte in the output would not cut it short.
  std::string Output() const {
    return std::string(run_->output, run_->outputLength);
  }
  std::string Here() {
    char here[4096];
    size_t n = os_.CurrentDirectory(here, sizeof here - 1);
    return std::string(here, n);
  }

  Platform& os_ = NativePlatform();
  fs::path dir_;
  std::string helper_;
  std::unique_ptr<ProgramRun> run_;
};

// What the helper shows for an argument, in hex.
std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  // Unsigned, since a byte such as 0xA9 in a signed char could be negative and index before the
  // table; here it gives "a9".
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

TEST_F(RunProgram, TheArgumentsArriveExactlyInTheDirectoryGiven) {
  const std::vector<std::string> passed = {
      "2008K880.6",
      "two words",
      "  spaces  around  ",
      "tab\there",
      "C:\\DANE\\2008K880.6",
      "ends in a backslash\\",
      "\\\\server\\share",
      "\xA9\x88\xA5 \xBE",  // Polish letters in code page 852
      "*?<>|&^%",
  };
  // The action and the exit code asked for; the helper echoes only the arguments after these two.
  std::vector<std::string> arguments = {"show", "0"};
  arguments.insert(arguments.end(), passed.begin(), passed.end());
  std::string before = Here();
#ifdef _WIN32
  std::string expectedDir = dir_.string();
#else
  // The helper reports its directory with links resolved, so a temporary directory reached through
  // a link must be resolved here too.
  std::string expectedDir = fs::canonical(dir_).string();
#endif
  ASSERT_EQ(kOsOk, Run(arguments, dir_.string()));
  EXPECT_EQ(before, Here()) << "our own directory must not change";
  std::string expected = "dir=" + expectedDir + "\n";
  for (const std::string& a : passed) expected += "arg=" + Hex(a) + "\n";
  expected += "stdin=0\nopen=\n";
  EXPECT_EQ(expected, Output());
  EXPECT_EQ(0u, run_->exitCode);
  EXPECT_EQ(0, run_->signal);
  EXPECT_FALSE(run_->outputCut);
}

TEST_F(RunProgram, TheExitCodeComesBackWhateverItIs) {
  // 255 is the highest, as a POSIX exit status carries only eight bits.
  for (const char* code : {"0", "1", "2", "255"}) {
    ASSERT_EQ(kOsOk, Run({"show", code}, dir_.string())) << code;
    EXPECT_EQ(std::stoul(code), run_->exitCode) << code;
    EXPECT_EQ(0, run_->signal) << code;
  }
}

TEST_F(RunProgram, AProgramNamedFromHereIsFoundFromHere) {
  // The program runs elsewhere, but its name is taken from our directory.
  std::string relative = fs::relative(helper_, fs::current_path()).string();
  // An absolute name would be found from anywhere and prove nothing.
  ASSERT_FALSE(fs::path(relative).is_absolute());
  ASSERT_EQ(kOsOk, os_.RunProgram(relative.c_str(), nullptr, 0,
                                  dir_.string().c_str(), run_.get()))
      << relative;
  // Without an action the helper prints this and exits with 98, so both values show that it was
  // the helper that ran.
  EXPECT_EQ("unknown action\n", Output());
  EXPECT_EQ(98u, run_->exitCode);
}

TEST_F(RunProgram, ALongOutputKeepsItsStartAndItsEnd) {
  ASSERT_EQ(kOsOk, Run({"flood", "100000"}, dir_.string()));
  EXPECT_EQ(3u, run_->exitCode);
  EXPECT_TRUE(run_->outputCut);
  // "start\n" is 6 bytes and "end" is 3, so the total is 100009: it counts what was dropped as
  // well.
  EXPECT_EQ(6u + 100000u + 3u, run_->outputTotal);
  // The first 2048 bytes (6 + 2042) and the last 2048 (2045 + 3) are kept, joined with nothing
  // between to mark the gap; only outputCut tells of it.
  EXPECT_EQ("start\n" + std::string(2042, '.') + std::string(2045, '.') +
                "end",
            Output());
}

TEST_F(RunProgram, WhatKeepsAProgramFromStartingIsReported) {
  fs::path file = dir_ / "plik";
  { std::ofstream(file) << "x"; }
  std::vector<const char*> none;
  struct Row {
    std::string program, directory;
    OsCode code;
  } rows[] = {
      {(dir_ / "no-such-program").string(), dir_.string(), 2},
      {(dir_ / "nowhere" / "program").string(), dir_.string(), 3},
      {helper_, (dir_ / "nowhere").string(), 267},
      {helper_, (dir_ / "nowhere" / "deeper").string(), 267},
      {helper_, file.string(), 267},
  };
  for (const Row& row : rows) {
    run_->exitCode = 77;
    EXPECT_EQ(row.code,
              os_.RunProgram(row.program.c_str(), none.data(), 0,
                             row.directory.c_str(), run_.get()))
        << row.program << " in " << row.directory;
    EXPECT_EQ(0u, run_->outputLength);
  }
}

// A directory's lock as two runs hold it, each in its own process (the
// helper takes it, tells the code and ends): an exclusive lock keeps out
// every other, a shared one only an exclusive one, and a lock goes with
// the process that held it, however it ended.
TEST_F(RunProgram, ADirectoryLockKeepsAnotherProcessOutWhileItLives) {
  fs::path biuro = dir_ / "biuro";
  ASSERT_TRUE(fs::create_directory(biuro));
  struct Case {
    bool ours;  // exclusive?
    const char* theirs;
    const char* told;
  };
  const Case cases[] = {{true, "ex", "lock=32"},
                        {true, "sh", "lock=32"},
                        {false, "ex", "lock=32"},
                        {false, "sh", "lock=0"}};
  for (const Case& c : cases) {
    FileRef lock;
    ASSERT_EQ(kOsOk, os_.LockDirectory(biuro.string().c_str(), c.ours, &lock));
    ASSERT_EQ(kOsOk, Run({"lock", biuro.string(), c.theirs}, dir_.string()));
    EXPECT_EQ(c.told, Output()) << c.ours << " " << c.theirs;
    EXPECT_EQ(kOsOk, os_.Close(lock));
  }
  // Ours let go, theirs is taken, and goes with it.
  ASSERT_EQ(kOsOk, Run({"lock", biuro.string(), "ex"}, dir_.string()));
  EXPECT_EQ("lock=0", Output());
  FileRef lock;
  ASSERT_EQ(kOsOk, os_.LockDirectory(biuro.string().c_str(), true, &lock));
  EXPECT_EQ(kOsOk, os_.Close(lock));
}

// A program started on a file of a directory that others may write runs
// only on the file that was looked at: another file moved over the name
// since (atomically, as a rename replaces one) is refused, and nothing
// starts.
TEST_F(RunProgram, OnAFileOnlyWhileItsNameHoldsTheFileLookedAt) {
  const char* name = "2008K880.6";
  { std::ofstream(dir_ / name) << "planned"; }
  { std::ofstream(dir_ / "other") << "another ledger"; }
  DirRef dir;
  ASSERT_EQ(kOsOk, os_.OpenDirectory(dir_.string().c_str(), &dir));
  FileRef file;
  FileFacts seen;
  ASSERT_EQ(kOsOk, os_.OpenInDirectory(dir, name, {Access::Read, Sharing::All},
                                       &file, &seen));
  ASSERT_EQ(kOsOk, os_.Close(file));
  // Still the file seen: the program starts (its one argument, the name,
  // is no action it knows).
  ASSERT_EQ(kOsOk, os_.RunProgramOnFile(helper_.c_str(), dir, name, seen,
                                        run_.get()));
  EXPECT_EQ("unknown action\n", Output());
  EXPECT_EQ(98u, run_->exitCode);
  std::error_code moved;
  fs::rename(dir_ / "other", dir_ / name, moved);
  ASSERT_FALSE(moved) << moved.message();
  run_ = std::make_unique<ProgramRun>();
  EXPECT_EQ(kOsLinkRefused, os_.RunProgramOnFile(helper_.c_str(), dir, name,
                                                 seen, run_.get()));
  EXPECT_EQ(0u, run_->outputTotal);
  EXPECT_EQ(kOsOk, os_.CloseDirectory(dir));
  std::ifstream left(dir_ / name);
  std::string data((std::istreambuf_iterator<char>(left)),
                   std::istreambuf_iterator<char>());
  EXPECT_EQ("another ledger", data);
}

#ifndef _WIN32
TEST_F(RunProgram, TheProgramGetsNoInputAndNoOtherDescriptorOfOurs) {
  // Our input holds a line, as if typed ahead; a descriptor of ours is
  // left inheritable.
  int typed[2];
  ASSERT_EQ(0, pipe(typed));
  ASSERT_EQ(11, write(typed[1], "2008K880.6\n", 11));
  close(typed[1]);
  int savedInput = dup(0);
  ASSERT_LE(0, savedInput);
  ASSERT_EQ(0, dup2(typed[0], 0));
  close(typed[0]);
  int ours = open("/dev/null", O_RDONLY);
  ASSERT_LE(3, ours);
  OsCode code = Run({"show", "0"}, dir_.string());
  dup2(savedInput, 0);
  close(savedInput);
  close(ours);
  ASSERT_EQ(kOsOk, code);
  EXPECT_NE(std::string::npos, Output().find("\nstdin=0\nopen=\n"))
      << Output();
}

// A program started from one thread while another closes a file it holds
// alone: once the close returns, the file is free (no child of ours holds
// a copy of it, and with it its lock), and programs keep starting while
// files are being closed all the time.
TEST_F(RunProgram, AFileClosedWhileProgramsStartIsFreeOnceClosed) {
  const std::string file = (dir_ / "2008K880.6").string();
  std::atomic<bool> done{false}, stopped{false};
  std::atomic<int> taken{0}, refused{0};
  std::thread closer([&] {
    while (!done.load()) {
      FileRef mine, again;
      if (os_.CreateNew(file.c_str(), &mine) != kOsOk) break;
      (void)os_.Close(mine);
      OsCode code = os_.Open(file.c_str(), {Access::Read, Sharing::All},
                             &again);
      if (code == kOsOk) {
        (void)os_.Close(again);
        ++taken;
      } else {
        ++refused;
      }
      fs::remove(file);
    }
    stopped = true;
  });
  // Each start comes while the closer goes on: the closer has gone round
  // at least once between two starts.
#ifdef _WIN32
  const int starts = 20;  // each a slow start under Wine
#else
  const int starts = 200;
#endif
  for (int i = 0; i < starts && !stopped.load(); ++i) {
    int before = taken.load() + refused.load();
    EXPECT_EQ(kOsOk, Run({"show", "0"}, dir_.string()));
    while (taken.load() + refused.load() == before && !stopped.load())
      std::this_thread::yield();
  }
  done = true;
  closer.join();
  EXPECT_EQ(0, refused.load()) << taken.load() << " reopened";
}

TEST_F(RunProgram, AProgramEndedByASignalIsToldApart) {
  // We ignore and block the signal; the program starts with neither.
  struct sigaction ignore {}, was{};
  // An ignored signal and a blocked one both stay so across exec, so the platform has to reset the
  // two for the helper to die of its own signal.
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(0, sigaction(SIGTERM, &ignore, &was));
  sigset_t term, mask;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  ASSERT_EQ(0, sigprocmask(SIG_BLOCK, &term, &mask));
  OsCode code = Run({"kill"}, dir_.string());
  // The mask goes back while SIGTERM is still ignored: one that arrived meanwhile is dropped
  // instead of ending the tests.
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  sigaction(SIGTERM, &was, nullptr);
  ASSERT_EQ(kOsOk, code);
  EXPECT_EQ(15, run_->signal);
  // 128 + 15, the shell's way of giving a signal as an exit code.
  EXPECT_EQ(143u, run_->exitCode);
  ASSERT_EQ(kOsOk, Run({"show", "143"}, dir_.string()));
  EXPECT_EQ(0, run_->signal) << "an exit with the same code is no signal";
  EXPECT_EQ(143u, run_->exitCode);
}
#else
TEST_F(RunProgram, TheProgramGetsNoInputAndNoOtherHandleOfOurs) {
  // Our input holds a line, as if typed ahead; a file handle of ours is
  // inheritable.
  HANDLE typedRead, typedWrite;
  ASSERT_TRUE(CreatePipe(&typedRead, &typedWrite, nullptr, 0));
  DWORD put = 0;
  ASSERT_TRUE(WriteFile(typedWrite, "2008K880.6\r\n", 12, &put, nullptr));
  CloseHandle(typedWrite);
  HANDLE savedInput = GetStdHandle(STD_INPUT_HANDLE);
  SetStdHandle(STD_INPUT_HANDLE, typedRead);
  std::string path = (dir_ / "ours").string();
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE ours = CreateFileA(path.c_str(), GENERIC_WRITE, 0, &inheritable,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, ours);
  ASSERT_TRUE(WriteFile(ours, "12345", 5, &put, nullptr));
  char hex[32];
  // An inherited handle has the same value in the child, so the helper can test this very number.
  std::snprintf(hex, sizeof hex, "%llx",
                static_cast<unsigned long long>(
                    reinterpret_cast<uintptr_t>(ours)));
  OsCode shown = Run({"show", "0"}, dir_.string());
  // Copied now, as the next Run overwrites run_.
  std::string output = Output();
  OsCode handle = Run({"handle", hex}, dir_.string());
  std::string handleOutput = Output();
  SetStdHandle(STD_INPUT_HANDLE, savedInput);
  CloseHandle(typedRead);
  CloseHandle(ours);
  ASSERT_EQ(kOsOk, shown);
  EXPECT_NE(std::string::npos, output.find("\nstdin=0\n")) << output;
  ASSERT_EQ(kOsOk, handle);
  EXPECT_EQ("closed", handleOutput);
}

TEST_F(RunProgram, AnArgumentTheCommandLineCannotCarryIsRefused) {
  // An empty argument and any double quote are refused before a start, hence no output at all.
  for (const char* argument : {"", "a\"b", "\""}) {
    EXPECT_EQ(87, Run({"show", "0", argument}, dir_.string())) << argument;
    EXPECT_EQ(0u, run_->outputTotal);
  }
}
#endif

}  // namespace
