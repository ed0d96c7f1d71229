// Where a repair puts its copies: the backup directory, taken only when
// nobody but root and the running user could have put or swapped a name in
// it (as OpenSSH takes its keys' directory and logrotate its logs'), made
// where it is missing but never with the directories above it, and with
// room for every copy the plan makes.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "platform/platform.h"
#include "repair/plan.h"
#include "repair/report.h"

// Looks at the backup directory before anything is done: `given` as the
// command line names it, `backup` its full path. A link, no
// directory, another's, or one others may write in without the sticky bit
// is refused, and so is a missing one whose parent is missing too (a typo
// or a disk not mounted must not send the copies elsewhere): said, and
// the program ends (exit 2). Returns whether it exists.
bool CheckBackupDirectory(const std::string& given, const std::string& backup,
                          Report& report);

// Makes the backup directory found missing (for its maker alone), its
// parent existing; one that appeared meanwhile is looked at as
// CheckBackupDirectory looks. A failure ends the program.
void MakeBackupDirectory(const std::string& backup, Report& report);

// The room the plan's copies take (each file's space on its disk: the
// copies keep its holes) against the room free where they go; too little
// is said with both figures, and the program ends (exit 2).
void CheckRoom(const Plan& plan, bool backupExists, Report& report);

// The folders of a run's copies beneath the run's own directory, shared by
// the files in flight. Each is made once, through the folder above it,
// and its name flushed there before anyone is given it; a file that wants
// a folder another is making waits for it rather than racing to make it.
// Each is opened through the folder above it, never through a link, and
// stays open while a file in flight uses it; of those no file uses, the
// last few used stay open for the files to come (kIdleKept), so that a
// run of any size holds a bounded number of handles.
class CopyFolders {
 public:
  static constexpr size_t kIdleKept = 32;

  CopyFolders() = default;
  ~CopyFolders();
  CopyFolders(const CopyFolders&) = delete;
  CopyFolders& operator=(const CopyFolders&) = delete;

  // Opens the run's own directory, `runDirectory`, once.
  OsCode Open(const std::string& runDirectory);
  // The folder `relative` (its names beneath the run's directory; "" is
  // the run's directory itself), made where it is not yet, open in *dir
  // until Release. A folder that could not be made or opened gives its
  // code to every file that asks for it.
  OsCode Take(const std::string& relative, DirRef* dir);
  void Release(const std::string& relative);
  // Handles open now, the run's directory's included.
  size_t OpenNow();

 private:
  struct Folder {
    DirRef dir;
    bool open = false;
    bool made = false;     // by this run, its name flushed
    bool reaching = false;  // being made or opened, by one file
    size_t users = 0;
    uint64_t lastUsed = 0;
    OsCode code = kOsOk;
  };
  // The flushes of one folder that new folders were made in: a folder's
  // name is on the disk once a flush begun after it was made has ended.
  struct Flushes {
    uint64_t made = 0;    // names made in it so far
    uint64_t ended = 0;   // of them, those a flush that ended covered
    bool flushing = false;
    // Flushes that failed: by the last name each covered, the first.
    std::map<uint64_t, std::pair<uint64_t, OsCode>> failed;
  };
  OsCode Reach(const std::string& relative, bool made, DirRef* dir);
  OsCode FlushAfterMaking(const std::string& relative, DirRef dir);
  void CloseIdle();

  DirRef root_;
  bool rootOpen_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Folder> folders_;
  std::map<std::string, Flushes> flushes_;
  std::set<std::pair<uint64_t, std::string>> idle_;  // open, unused
  uint64_t uses_ = 0;
  size_t open_ = 0;
};

// A copy's folder taken from CopyFolders for one file, released however
// the file's work ends.
class HeldCopyFolder {
 public:
  explicit HeldCopyFolder(CopyFolders& folders) : folders_(folders) {}
  ~HeldCopyFolder() {
    if (held_) folders_.Release(relative_);
  }
  HeldCopyFolder(const HeldCopyFolder&) = delete;
  HeldCopyFolder& operator=(const HeldCopyFolder&) = delete;

  // The folder of `backupName` (relative to the run's directory); its
  // last name is then name().
  OsCode Take(const std::string& backupName);
  DirRef dir() const { return dir_; }
  const std::string& name() const { return name_; }
  bool held() const { return held_; }

 private:
  CopyFolders& folders_;
  std::string relative_;
  std::string name_;
  DirRef dir_;
  bool held_ = false;
};
