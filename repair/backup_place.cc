#include "repair/backup_place.h"

#include "ledger/entry.h"
#include "platform/platform.h"
#include "repair/exit_status.h"
#include "repair/failure_words.h"
#include "repair/files.h"
#include "repair/journal.h"
#include "repair/texts.h"
#include "words/say.h"
#include "words/texts.h"

namespace {

// "Błąd: katalog kopii <path><why>"; in JSON the reason's key. Where a
// directory above it is at fault, that directory is named after `lead`:
// "Błąd: katalog kopii <path><lead><above>,<why>", in JSON as "above".
[[noreturn]] void Refuse(Report& report, const std::string& backup,
                         const char* key, const char* why,
                         const char* lead = nullptr,
                         const std::string& above = {}) {
  nlohmann::json error = {{"what", "backup_refused"}, {"reason", key}};
  PutPath(error, "path", backup);
  if (!lead) RefuseEarly(report, error, {kErrBackup, backup, why});
  PutPath(error, "above", above);
  RefuseEarly(report, error, {kErrBackup, backup, lead, above, ",", why});
}

void Judge(const std::string& backup, const DirectoryLook& look,
           Report& report) {
  if (look.isLink) Refuse(report, backup, "link", kErrBackupLink);
  if (!look.isDirectory)
    Refuse(report, backup, "not_a_directory", kErrBackupNotDirectory);
  // A directory others may write in can still be safe when each may only
  // remove or rename what is their own, as in /tmp: names we make there
  // are ours.
  switch (GuardFrom(look)) {
    case NameGuard::Owner:
      Refuse(report, backup, "owner", kErrBackupOwner);
    case NameGuard::OthersWrite:
      Refuse(report, backup, "writable_by_others", kErrBackupOpen);
    case NameGuard::Link:
    case NameGuard::Kept:
      break;
  }
}

// Whoever may rename names in a directory above the backup directory
// could swap it for another between our look and our writes, sending the
// copies and the journal where they can read or forge them; and the undo
// would then refuse that journal. So each directory above it must be kept
// as the backup directory itself is.
void JudgeAbove(const std::string& backup, Report& report) {
  std::string up = DirectoryOf(backup);
  if (up == backup || up == ".") return;
  std::string name;
  NameGuard guard;
  if (OsCode code = FirstUnkept(up, &name, &guard))
    FailEarly(report, "backup", kErrBackup, name, code);
  if (guard == NameGuard::Link)
    Refuse(report, backup, "link", kErrBackupAboveLink, kErrBackupAboveIs,
           name);
  if (guard == NameGuard::Owner)
    Refuse(report, backup, "owner", kErrBackupOwner, kErrBackupAboveIs,
           name);
  if (guard == NameGuard::OthersWrite)
    Refuse(report, backup, "writable_by_others", kErrBackupOpen,
           kErrBackupAboveIn, name);
}

// The space a planned file takes on its disk; where that cannot be told,
// its length, which is what a copy with no holes takes.
uint64_t Taken(const PlannedFile& file) {
  // As the plan found it, through the file's directory.
  if (file.takenKnown) return file.taken;
  uint64_t taken;
  if (Os().SpaceTaken(file.full.c_str(), &taken) == kOsOk) return taken;
  return file.tally.entries * EntrySize + file.tally.tail;
}

}  // namespace

bool CheckBackupDirectory(const std::string& given, const std::string& backup,
                          Report& report) {
  DirectoryLook look;
  // The name as given, for a link: the full path has its links resolved
  // already. A closing separator would make the system follow one.
  std::string name = given;
  while (name.size() > 1 &&
         (name.back() == kPathSeparator || name.back() == '/'))
    name.pop_back();
  OsCode named = Os().LookAtDirectory(name.c_str(), &look);
  if (named == kOsOk && look.isLink)
    Refuse(report, given, "link", kErrBackupLink);
  // Given as the full path already (an undo's): one look does for both.
  OsCode code =
      name == backup ? named : Os().LookAtDirectory(backup.c_str(), &look);
  if (code == kOsPathNotFound)
    Refuse(report, backup, "no_parent", kErrBackupNoParent);
  if (code && code != kOsFileNotFound)
    FailEarly(report, "backup", kErrBackup, backup, code);
  if (code == kOsOk) Judge(backup, look, report);
  JudgeAbove(backup, report);
  return code == kOsOk;
}

void MakeBackupDirectory(const std::string& backup, Report& report) {
  OsCode code = Os().MakeDirectory(backup.c_str());
  if (code == kOsPathNotFound)
    Refuse(report, backup, "no_parent", kErrBackupNoParent);
  if (code == kOsAlreadyExists) {
    (void)CheckBackupDirectory(backup, backup, report);
    return;
  }
  if (code == kOsOk) code = Os().FlushDirectory(DirectoryOf(backup).c_str());
  if (code)
    FailEarly(report, "make_directory", kErrMakeDirectory, backup, code);
}

void CheckRoom(const Plan& plan, bool backupExists, Report& report) {
  uint64_t needed = 0;
  for (const PlannedFile& file : plan.files) needed += Taken(file);
  // A backup directory still to be made takes its room from its parent's.
  std::string where =
      backupExists ? plan.backupFull : DirectoryOf(plan.backupFull);
  uint64_t free;
  if (OsCode code = Os().FreeSpace(where.c_str(), &free))
    FailEarly(report, "free_space", kErrSpace, where, code);
  if (needed <= free) return;
  nlohmann::json error = {
      {"what", "no_room"}, {"needed_bytes", needed}, {"free_bytes", free}};
  PutPath(error, "path", plan.backupFull);
  RefuseEarly(report, error,
              {kErrNoRoom, plan.backupFull, kErrNoRoomNeeded,
               Said::Figure(needed), kErrNoRoomFree, Said::Figure(free),
               kErrNoRoomEnd});
}

namespace {

// Where the last name of `path` begins.
size_t LastNameAt(const std::string& path) {
  size_t at = path.size();
  while (at > 0 && !IsPathSeparator(path[at - 1])) --at;
  return at;
}

// `path` without its last name and the separators before it.
std::string AboveLastName(const std::string& path) {
  size_t at = LastNameAt(path);
  while (at > 0 && IsPathSeparator(path[at - 1])) --at;
  return path.substr(0, at);
}

}  // namespace

CopyFolders::~CopyFolders() {
  // Only made names in, each flushed: a close that fails loses nothing.
  for (auto& [relative, folder] : folders_)
    if (folder.open) (void)Os().CloseDirectory(folder.dir);
  if (rootOpen_) (void)Os().CloseDirectory(root_);
}

OsCode CopyFolders::Open(const std::string& runDirectory) {
  if (OsCode code = Os().OpenDirectory(runDirectory.c_str(), &root_))
    return code;
  rootOpen_ = true;
  open_ = 1;
  return kOsOk;
}

size_t CopyFolders::OpenNow() {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_;
}

OsCode CopyFolders::Take(const std::string& relative, DirRef* dir) {
  if (relative.empty()) {
    if (!rootOpen_) return kOsPathNotFound;
    *dir = root_;
    return kOsOk;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  Folder* folder = &folders_[relative];
  changed_.wait(lock, [&] { return !folder->reaching; });
  if (folder->code) return folder->code;
  if (!folder->open) {
    // This file reaches it; any other that wants it meanwhile waits.
    folder->reaching = true;
    bool made = folder->made;
    lock.unlock();
    DirRef reached;
    OsCode code = Reach(relative, made, &reached);
    lock.lock();
    folder->reaching = false;
    changed_.notify_all();
    if (code) {
      folder->code = code;
      return code;
    }
    folder->dir = reached;
    folder->open = true;
    folder->made = true;
    ++open_;
  } else if (folder->users == 0) {
    idle_.erase({folder->lastUsed, relative});
  }
  ++folder->users;
  *dir = folder->dir;
  return kOsOk;
}

OsCode CopyFolders::Reach(const std::string& relative, bool made,
                          DirRef* dir) {
  std::string above = AboveLastName(relative);
  std::string name = relative.substr(LastNameAt(relative));
  DirRef parent;
  if (OsCode code = Take(above, &parent)) return code;
  OsCode code = kOsOk;
  if (!made) {
    // The run's directory is new and ours alone: a name taken there was
    // taken by one of ours (a folder let go of and now opened again), or
    // is no folder, which the open below refuses.
    code = Os().MakeSubdirectory(parent, name.c_str());
    if (code == kOsOk) code = FlushAfterMaking(above, parent);
    if (code == kOsAlreadyExists) code = kOsOk;
  }
  if (code == kOsOk) code = Os().OpenSubdirectory(parent, name.c_str(), dir);
  Release(above);
  return code;
}

// The folders of many clients are made in one folder, and on a share a
// folder's names are made and flushed one after another: the folders
// made while one flush of it goes out share the next, as the journal's
// lines do.
OsCode CopyFolders::FlushAfterMaking(const std::string& relative,
                                     DirRef dir) {
  std::unique_lock<std::mutex> lock(mutex_);
  Flushes& flushes = flushes_[relative];
  const uint64_t mine = ++flushes.made;
  for (;;) {
    if (flushes.ended >= mine) {
      auto failed = flushes.failed.lower_bound(mine);
      return failed != flushes.failed.end() && failed->second.first <= mine
                 ? failed->second.second
                 : kOsOk;
    }
    if (flushes.flushing) {
      changed_.wait(lock);
      continue;
    }
    flushes.flushing = true;
    const uint64_t from = flushes.ended + 1, upTo = flushes.made;
    lock.unlock();
    OsCode code = Os().FlushOpenDirectory(dir);
    lock.lock();
    flushes.flushing = false;
    if (code) flushes.failed[upTo] = {from, code};
    flushes.ended = upTo;
    changed_.notify_all();
  }
}

void CopyFolders::Release(const std::string& relative) {
  if (relative.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  Folder& folder = folders_.at(relative);
  folder.lastUsed = ++uses_;
  if (--folder.users == 0) idle_.insert({folder.lastUsed, relative});
  CloseIdle();
}

void CopyFolders::CloseIdle() {
  while (idle_.size() > kIdleKept) {
    auto oldest = idle_.begin();
    Folder& folder = folders_.at(oldest->second);
    // Only made names in, each flushed: a close that fails loses nothing.
    (void)Os().CloseDirectory(folder.dir);
    folder.open = false;
    --open_;
    idle_.erase(oldest);
  }
}

OsCode HeldCopyFolder::Take(const std::string& backupName) {
  size_t at = LastNameAt(backupName);
  name_ = backupName.substr(at);
  relative_ = AboveLastName(backupName);
  if (OsCode code = folders_.Take(relative_, &dir_)) return code;
  held_ = true;
  return kOsOk;
}
