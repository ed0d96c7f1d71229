// How a repair reaches its copies: each copy's folder made once, through
// the folder above it, and held open while the files in it are worked on,
// so that a copy, its read-back, its check and its put back look no whole
// path up again; a folder another file is making is waited for, never
// raced for; and a folder swapped for a link is never gone through.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "repair/backup_place.h"
#include "repair/files.h"
#include "repair/test_office.h"
#include "tests/test_kprnapraw.h"

namespace {

bool Below(const std::string& path, const std::string& directory) {
  return path.size() > directory.size() &&
         path.compare(0, directory.size(), directory) == 0 &&
         path[directory.size()] == kPathSeparator;
}

// The whole-path calls a repair makes once its journal is made, each
// "what path".
std::vector<std::string> AfterTheJournal(const FakePlatform& os,
                                         const std::string& journal) {
  const std::string made = "create " + journal;
  std::vector<std::string> after;
  bool seen = false;
  for (const std::string& call : os.wholePathCalls) {
    if (seen) after.push_back(call);
    if (call == made) seen = true;
  }
  EXPECT_TRUE(seen) << made;
  return after;
}

TEST(CopyFolders, NoFileOfTheRunLooksAWholePathUp) {
  // One file or three: the run's whole-path calls are the same few, none
  // of them a file's.
  std::vector<std::string> runs[2];
  int n = 0;
  for (int files : {1, 3}) {
    SCOPED_TRACE(files);
    Office office = SmallOffice(files);
    FakePlatform os;
    office.Put(os);
    office.PlayPerstam(os);
    ASSERT_EQ(0, Repair(os, office)) << os.console;
    for (const OfficeLedger& ledger : office.ledgers) {
      ASSERT_EQ(ledger.repaired, os.files[ledger.path].data);
      ASSERT_EQ(ledger.original, os.files[office.BackupOf(ledger)].data);
    }
    // The run's directory, named for the fake's clock.
    const std::string run = Under(office.backup, {"20080615-123456"});
    const std::string journal = Under(run, {"journal.jsonl"});
    runs[n] = AfterTheJournal(os, journal);
    for (const std::string& call : runs[n]) {
      std::string path = call.substr(call.find(' ') + 1);
      EXPECT_FALSE(Below(path, run) && path != journal) << call;
      EXPECT_FALSE(Below(path, office.tree)) << call;
    }
    ++n;
  }
  EXPECT_EQ(runs[0], runs[1]);
  EXPECT_LE(runs[1].size(), 4u);
}

// Two files of one client in flight at once: the folder of their copies
// is made by one of them while the other asks for it.
TEST(CopyFolders, AFolderTwoFilesNeedIsMadeOnceAndOnTheDiskBeforeACopy) {
  Office office;
  office.Add("a", "2008K880.6", 3, 5, 31);
  office.Add("a", "2008K880.5", 3, 6, 32);
  FakePlatform os;
  office.Put(os);
  office.PlayPerstam(os);
  const std::string run = Under(office.backup, {"20080615-123456"});
  const std::string above = Under(run, {"biuro"});
  const std::string folder = Under(run, {"biuro", "a"});
  // Its making takes long: the other file comes for it meanwhile.
  os.delay = [folder](const std::string& what, const std::string& file) {
    return what == "mkdir" && file == folder ? 200000u : 0u;
  };
  ASSERT_EQ(0, Repair(os, office)) << os.console;
  for (const OfficeLedger& ledger : office.ledgers)
    EXPECT_EQ(ledger.repaired, os.files[ledger.path].data) << ledger.path;
  size_t made = os.callLog.size(), flushed = os.callLog.size();
  int makings = 0;
  for (size_t i = 0; i < os.callLog.size(); ++i) {
    if (os.callLog[i] == "mkdir" && os.callFiles[i] == folder) {
      ++makings;
      made = std::min(made, i);
    }
    if (os.callLog[i] == "flushdir" && os.callFiles[i] == above && i > made)
      flushed = std::min(flushed, i);
  }
  EXPECT_EQ(1, makings);
  ASSERT_LT(flushed, os.callLog.size());
  int copies = 0;
  for (size_t i = 0; i < os.callLog.size(); ++i)
    if (os.callLog[i] == "create" && Below(os.callFiles[i], folder)) {
      ++copies;
      EXPECT_GT(i, flushed) << os.callFiles[i];
    }
  EXPECT_EQ(2, copies);
}

// Eight clients' files in flight at once: their copies' folders are all
// made in one folder, whose flushes go out one after another on a share.
// Those made while one flush of it is under way share the next, and each
// copy is made only once a flush begun after its folder's making ended.
TEST(CopyFolders, FoldersMadeWhileTheirParentIsFlushedShareTheNextFlush) {
  Office office;
  const std::vector<std::string> clients = {"a", "b", "c", "d",
                                            "e", "f", "g", "h"};
  for (size_t i = 0; i < clients.size(); ++i)
    office.Add(clients[i], "2008K880.6", 3, 5, 31 + static_cast<unsigned>(i));
  FakePlatform os;
  office.Put(os);
  office.PlayPerstam(os);
  const std::string run = Under(office.backup, {"20080615-123456"});
  const std::string above = Under(run, {"biuro"});
  // The first flush of `above` is answered only once every client's folder
  // has begun to be made (or, should the files not come together, after
  // a while, and the count below tells).
  std::mutex mutex;
  std::condition_variable begun;
  size_t makings = 0;
  os.beforeCall = [&](int, const std::string& what, const std::string& file) {
    if (what != "mkdir" || !Below(file, above)) return;
    std::lock_guard<std::mutex> lock(mutex);
    ++makings;
    begun.notify_all();
  };
  os.holdCall = [&](const std::string& what, const std::string& file) {
    if (what != "flushdir" || file != above) return;
    std::unique_lock<std::mutex> lock(mutex);
    begun.wait_for(lock, std::chrono::seconds(30),
                   [&] { return makings == clients.size(); });
  };
  ASSERT_EQ(0, Repair(os, office)) << os.console;
  for (const OfficeLedger& ledger : office.ledgers)
    EXPECT_EQ(ledger.repaired, os.files[ledger.path].data) << ledger.path;
  std::vector<size_t> made, flushed;
  for (size_t i = 0; i < os.callLog.size(); ++i) {
    if (os.callLog[i] == "mkdir" && Below(os.callFiles[i], above))
      made.push_back(i);
    if (os.callLog[i] == "flushdir" && os.callFiles[i] == above)
      flushed.push_back(i);
  }
  EXPECT_EQ(clients.size(), made.size());
  EXPECT_LT(flushed.size(), clients.size());
  for (const std::string& client : clients) {
    const std::string folder = Under(above, {client});
    size_t making = os.callLog.size(), copy = os.callLog.size();
    for (size_t i = 0; i < os.callLog.size(); ++i) {
      if (os.callLog[i] == "mkdir" && os.callFiles[i] == folder) making = i;
      if (os.callLog[i] == "create" && Below(os.callFiles[i], folder))
        copy = i;
    }
    ASSERT_LT(copy, os.callLog.size()) << client;
    // A flush of `above` begun after the folder was made, before its copy.
    EXPECT_TRUE(std::any_of(flushed.begin(), flushed.end(),
                            [&](size_t f) { return f > making && f < copy; }))
        << client;
  }
}

// Someone who could write in the backup puts a link where a copy's folder
// was just made, before it is opened: the copy is never made through it,
// and the run stops on its backup, the file as it was.
TEST(CopyFolders, AFolderSwappedForALinkBeforeItIsOpenedStopsTheRun) {
  Office office = SmallOffice(1);
  FakePlatform os;
  office.Put(os);
  office.PlayPerstam(os);
  const std::string run = Under(office.backup, {"20080615-123456"});
  const std::string folder = Under(run, {"biuro", "a"});
  const std::string outside = FakePath({"home", "obcy"});
  os.files[Under(outside, {"x"})].data = "x";
  bool swapped = false;
  FakePlatform* fake = &os;
  os.beforeCall = [&, fake](int, const std::string& what,
                            const std::string& file) {
    if (what != "list" || file != folder || swapped) return;
    FakeFile link;
    link.isLinkedDirectory = true;
    link.linkTo = outside;
    fake->files[folder] = link;
    swapped = true;
  };
  EXPECT_EQ(2, Repair(os, office)) << os.console;
  EXPECT_TRUE(swapped);
  EXPECT_EQ(office.ledgers[0].original, os.files[office.ledgers[0].path].data);
  EXPECT_TRUE(os.programCalls.empty());
  for (size_t i = 0; i < os.callLog.size(); ++i) {
    EXPECT_FALSE(os.callLog[i] == "create" &&
                 (Below(os.callFiles[i], folder) ||
                  Below(os.callFiles[i], outside)))
        << os.callFiles[i];
  }
  EXPECT_EQ(1u, os.files.count(Under(outside, {"x"})));
  EXPECT_EQ(0u, os.files.count(Under(outside, {"2008K880.6"})));
}

// A run of many folders holds a bounded number of them open: those the
// files in flight use and the last few let go of; one let go of and closed
// is opened again, not made again.
TEST(CopyFolders, ManyFoldersHoldFewHandlesAndOneClosedIsOpenedAgain) {
  FakePlatform os;
  const std::string run = FakePath({"kopie", "20080615-123456"});
  os.files[run].isDirectory = true;
  CopyFolders folders;
  ASSERT_EQ(kOsOk, folders.Open(run));
  const size_t kept = 32;  // let go of, still open
  auto name = [](int i) {
    return std::string("biuro") + kPathSeparator + "k" + std::to_string(i);
  };
  DirRef held;
  ASSERT_EQ(kOsOk, folders.Take(name(0), &held));
  for (int i = 1; i < 200; ++i) {
    DirRef dir;
    ASSERT_EQ(kOsOk, folders.Take(name(i), &dir)) << i;
    folders.Release(name(i));
    // The run's directory, the one held and the kept ones.
    ASSERT_LE(folders.OpenNow(), 2 + kept) << i;
    ASSERT_EQ(static_cast<int>(folders.OpenNow()), os.openDirectories) << i;
  }
  folders.Release(name(0));
  const int before = os.calls;
  DirRef again;
  ASSERT_EQ(kOsOk, folders.Take(name(1), &again));
  std::vector<std::string> since(os.callLog.begin() + before,
                                 os.callLog.end());
  EXPECT_EQ((std::vector<std::string>{"list"}), since);
  folders.Release(name(1));
  EXPECT_EQ(1u, os.files.count(Under(run, {"biuro", "k199"})));
}

}  // namespace

#ifndef _WIN32
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The same on the disk itself, through the native platform: a link is
// followed by no call, whatever the moment it is put there.
class CopyFoldersOnDisk : public testing::Test {
 protected:
  void SetUp() override {
    fs::path base = fs::temp_directory_path();
    for (int i = 0;; ++i) {
      base_ = base / ("perstam-copies-" + std::to_string(i));
      if (fs::create_directory(base_)) break;
      ASSERT_LT(i, 10000);
    }
    fs::create_directories(base_ / "run" / "biuro");
    fs::create_directory(base_ / "obcy");
    std::ofstream(base_ / "2008K880.6", std::ios::binary) << kLedger;
  }
  void TearDown() override { fs::remove_all(base_); }

  static constexpr char kLedger[] = "dane ksiegi, 32 bajty i troche.";
  fs::path base_;
};

TEST_F(CopyFoldersOnDisk, ALinkInAFoldersPlaceIsRefusedForEveryFile) {
  fs::create_directory_symlink(base_ / "obcy", base_ / "run" / "biuro" / "a");
  CopyFolders folders;
  ASSERT_EQ(kOsOk, folders.Open((base_ / "run").string()));
  for (int file = 0; file < 2; ++file) {
    DirRef dir;
    EXPECT_EQ(kOsLinkRefused, folders.Take("biuro/a", &dir)) << file;
  }
  EXPECT_TRUE(fs::is_empty(base_ / "obcy"));
  // The run's directory and "biuro"; nothing of the link.
  EXPECT_EQ(2u, folders.OpenNow());
}

TEST_F(CopyFoldersOnDisk, AHeldFolderSwappedForALinkStillTakesTheCopy) {
  CopyFolders folders;
  ASSERT_EQ(kOsOk, folders.Open((base_ / "run").string()));
  DirRef dir;
  ASSERT_EQ(kOsOk, folders.Take("biuro/b", &dir));
  fs::rename(base_ / "run" / "biuro" / "b", base_ / "run" / "biuro" / "b2");
  fs::create_directory_symlink(base_ / "obcy", base_ / "run" / "biuro" / "b");
  const std::string ledger = (base_ / "2008K880.6").string();
  Digest digest;
  FileFault fault;
  ASSERT_TRUE(CopyToNewIn(ledger.c_str(), dir, "2008K880.6", &digest, &fault))
      << fault.code;
  Comparison check;
  ASSERT_TRUE(CompareWithCopyIn(ledger.c_str(), dir, "2008K880.6", {2008, 6},
                                &check, &fault))
      << fault.code;
  EXPECT_TRUE(check.sameSize);
  folders.Release("biuro/b");
  EXPECT_TRUE(fs::is_empty(base_ / "obcy"));
  EXPECT_EQ(kLedger, Read(base_ / "run" / "biuro" / "b2" / "2008K880.6"));
}

}  // namespace
#endif

namespace {

// The copies' lines go into the journal in the plan's order, whichever
// copy is made first: the first file's is made last here.
TEST(CopyLines, GoInThePlansOrderWhicheverCopyIsMadeFirst) {
  Office office = SmallOffice(3);
  FakePlatform os;
  office.Put(os);
  office.PlayPerstam(os);
  const std::string slow = Under(office.backup, {"20080615-123456", "biuro",
                                                 "a", "2008K880.6"});
  os.delay = [slow](const std::string& what, const std::string& file) {
    return what == "create" && file == slow ? 200000u : 0u;
  };
  ASSERT_EQ(0, Repair(os, office)) << os.console;
  const std::string journal =
      Under(office.backup, {"20080615-123456", "journal.jsonl"});
  std::vector<std::string> copied;
  for (const nlohmann::json& line : JournalLines(os.files[journal].data))
    if (line.value("step", "") == "backed_up")
      copied.push_back(line.value("path", ""));
  std::vector<std::string> planned;
  for (const OfficeLedger& ledger : office.ledgers)
    planned.push_back(ledger.path);
  EXPECT_EQ(planned, copied);
}

}  // namespace
