#include "repair/run_lock.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "office/walk.h"
#include "platform/platform.h"
#include "repair/backup_place.h"
#include "repair/exit_status.h"
#include "repair/failure_words.h"
#include "repair/files.h"
#include "repair/journal.h"
#include "repair/texts.h"
#include "words/say.h"
#include "words/texts.h"

namespace {

// The most of a holder's words that is shown, and the length of the line
// a holder writes.
constexpr size_t kHolderMax = 120;
constexpr size_t kHolderLine = 64;

// "Błąd: <what><path><end>", with "<busy><holder>" before the end where
// the holder is known.
[[noreturn]] void Held(Report& report, const char* json, const char* what,
                       const std::string& path, const std::string* holder,
                       const char* end) {
  nlohmann::json error = {{"what", json}};
  PutPath(error, "path", path);
  if (!holder) RefuseEarly(report, error, {what, path, end});
  PutPath(error, "holder", *holder);
  RefuseEarly(report, error, {what, path, kErrBackupBusy, *holder, end});
}

// What the holder wrote in its lock file: its first line, cut short.
std::string HolderWords(FileRef file) {
  char words[kHolderMax];
  size_t done = 0;
  if (Os().ReadAt(file, 0, words, sizeof words, &done)) done = 0;
  std::string holder(words, done);
  size_t end = holder.find('\n');
  if (end != std::string::npos) holder.resize(end);
  while (!holder.empty() && holder.back() == ' ') holder.pop_back();
  return holder;
}

// "1234 od 2026-12-15 10:42:01": who we are, for a run refused to read.
std::string OurWords() {
  LocalTime t;
  Os().GetLocalTime(&t);
  char words[kHolderLine + 1];
  std::snprintf(words, sizeof words, "%-*s\n",
                static_cast<int>(kHolderLine - 1), "");
  char told[kHolderLine];
  std::snprintf(told, sizeof told, "%llu od %04u-%02u-%02u %02u:%02u:%02u",
                static_cast<unsigned long long>(Os().ProcessId()), t.date.year,
                t.date.month, t.date.day, t.hour, t.minute, t.second);
  std::memcpy(words, told, std::strlen(told));
  return words;
}

// The place the locks are kept in, looked at before the first is taken:
// one that is not the running user's alone (a link, no directory,
// another's, one others may reach into) is refused with the words that
// say so, as anyone else who could reach into it could take or hold the
// locks of our runs.
void CheckLockPlace(Report& report) {
  static char place[kWalkPathMax + 1];
  OsCode code = Os().LockPlace(place, kWalkPathMax);
  if (code == kOsOk) return;
  std::string path = place;
  const char* reason = code == kOsLinkRefused    ? "link"
                       : code == kOsBadDirectory ? "not_a_directory"
                       : code == kOsAccessDenied ? "not_own"
                                                 : nullptr;
  if (!reason) FailEarly(report, "lock_place", kErrLockPlace, path, code);
  nlohmann::json error = {{"what", "lock_place_refused"}, {"reason", reason}};
  PutPath(error, "path", path);
  RefuseEarly(report, error, {kErrLockPlace, path, kErrLockPlace2});
}

}  // namespace

void LockBackupDirectory(const std::string& backup, Report& report) {
  CheckLockPlace(report);
  std::string path = JoinPath(backup, kLockFileName);
  FileRef file;
  OsCode code = Os().TakeLock(path.c_str(), &file);
  if (code == kOsSharingViolation) {
    std::string holder = HolderWords(file);
    (void)Os().Close(file);  // only read; the refusal is what is told
    Held(report, "backup_busy", kErrBackup, backup, &holder, kErrBusyEnd);
  }
  if (code) FailEarly(report, "lock", kErrLock, path, code);
  // Held from here till the process ends: the handle is never closed.
  // Always one line of the same length, so that it covers the last
  // holder's words whole with no cut of the file. The words only help
  // whoever is refused: the lock holds without them (on a full disk, say),
  // and what fails next is said as itself.
  std::string words = OurWords();
  size_t done;
  (void)Os().WriteAt(file, 0, words.data(), words.size(), &done);
}

// The roots the last LockTrees holds exclusively, for the rest of the
// process.
static std::set<std::string>& LockedRoots() {
  static std::set<std::string> roots;
  return roots;
}

bool TreeRootLocked(const std::string& root) {
  return LockedRoots().count(root) > 0;
}

void LockTrees(const std::vector<LockedTree>& trees, Report& report) {
  CheckLockPlace(report);
  // A run locks its trees once; those of an earlier call stay held, but
  // are not counted on.
  LockedRoots().clear();
  // Each directory once, exclusive where any tree has it for its root: two
  // locks of one process on one directory would collide with each other.
  std::map<std::string, bool> wanted;
  for (const LockedTree& tree : trees) {
    std::string root = tree.isFile ? DirectoryOf(tree.full) : tree.full;
    wanted[root] = true;
    for (std::string up = DirectoryOf(root); up != root;
         root = up, up = DirectoryOf(up))
      wanted.emplace(up, false);
  }
  for (const auto& [path, exclusive] : wanted) {
    FileRef lock;
    OsCode code = Os().LockDirectory(path.c_str(), exclusive, &lock);
    if (code == kOsOk && exclusive) LockedRoots().insert(path);
    if (code == kOsSharingViolation)
      Held(report, "tree_busy", kErrTreeBusy, path, nullptr, kErrTreeBusy2);
    // A directory that cannot be locked is passed over: one above the
    // tree that the running user may not open (the runs that could hold
    // it are the ones that can), or one on a file system that locks no
    // directory (NFS locks a file open for writing only, which a
    // directory never is). The backup directory's lock still keeps apart
    // the runs that share it; the walk tells of a tree it cannot read.
  }
}

void LockUndo(const std::string& journalFull, JsonReport* json) {
  Report report;
  report.json = json;
  // Resolved already, and every directory on it found kept by root or the
  // running user: no one else can have made a link of one since.
  std::string backup = DirectoryOf(DirectoryOf(journalFull));
  if (!CheckBackupDirectory(backup, backup, report))
    FailEarly(report, "backup", kErrBackup, backup, kOsFileNotFound);
  LockBackupDirectory(backup, report);
}

std::vector<std::string> GiveUpWritesElsewhere(
    const std::vector<std::string>& places) {
  std::vector<const char*> paths;
  for (const std::string& place : places) paths.push_back(place.c_str());
  // The locks still to be taken (a backup directory made only now) are
  // files in the lock place: it stays ours to write.
  static char lockPlace[kWalkPathMax + 1];
  if (Os().LockPlace(lockPlace, kWalkPathMax) == kOsOk && lockPlace[0])
    paths.push_back(lockPlace);
  std::vector<std::string> guards;
  if (Os().LimitWrites(paths.data(), paths.size()))
    guards.emplace_back("landlock");
  if (Os().LimitMetadata()) guards.emplace_back("seccomp");
  return guards;
}
