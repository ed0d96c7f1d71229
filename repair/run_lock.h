// One run at a time on a tree: a repair or an undo locks each tree it
// works on, and the backup directory, before it touches anything; a second
// run that meets a lock does not wait, it names the holder where it can
// and fails (exit 2).
//
// The locks are the system's (flock; LockFileEx and named kernel objects
// on Windows), held by the open handles until the process ends, however
// it ends: a run killed mid-way leaves nothing behind that blocks the
// next.
//
// A tree is locked on its directories' identities, nothing written into
// it: its root exclusively and every directory above it shared, so that
// two trees collide whenever one lies within the other ("biuro" and
// "biuro/nowak"), whichever run came first, while trees side by side
// ("biuro/nowak", "biuro/kowalski") do not. A tree that is one file
// locks its directory. A file of ours in a client's folder would be one
// more name another could plant a link or a FIFO under. On Linux the
// locks are files in the running user's own lock place (Platform::
// LockPlace), named for what they lock: a lock on a directory itself, or
// a file in a folder others may write, could be taken first or held by
// anyone who may read it, and every run would then be refused in the
// name of a run that is none. So only runs of the same user meet, and
// whatever else holds a lock on a directory is no run of ours and stops
// none. Windows locks no directory: there the platform stands in with
// kernel objects named for the directory's identity, alike for this file.
//
// The backup directory is locked by its lock file, kprnapraw.lock (on
// Linux in the lock place, named for the backup directory), which holds
// the holder's process number and start, for the run refused to name.
// The lock place is looked at before the first lock: one that is not the
// running user's alone is refused and the program ends (exit 2).
#pragma once

#include <string>
#include <vector>

#include "repair/report.h"
#include "words/json_report.h"

// The backup directory's lock file.
inline constexpr char kLockFileName[] = "kprnapraw.lock";

// Locks backup directory `backup` (which exists and is checked) for the
// rest of the process, writing who holds it. Held by another run: says so,
// with the holder's words from its lock file, and ends the program (exit
// 2); as does a lock that cannot be taken.
void LockBackupDirectory(const std::string& backup, Report& report);

// Locks each tree (full paths, as TakeTrees gives them; `isFile` true for
// a tree that is one file) for the rest of the process. A tree another run
// holds, or within one it holds, or holding one it holds: says which and
// ends the program (exit 2). A directory the system will not lock (one
// the user may not open, one on NFS) is passed over.
struct LockedTree {
  std::string full;
  bool isFile = false;
};
void LockTrees(const std::vector<LockedTree>& trees, Report& report);
// Whether this process holds the exclusive lock LockTrees takes on `root`
// (a tree's full path, or a file tree's directory): no other run of ours
// can be at work in it.
bool TreeRootLocked(const std::string& root);

// The undo's lock: the backup directory its journal's run directory lies
// in, looked at as a repair looks at it (CheckBackupDirectory) and locked
// as above. The trees the journal's "started" line names are locked with
// LockTrees once it is read. `journalFull` is the journal's full path, as
// the undo resolved it before trusting it. Ends the program as those do.
void LockUndo(const std::string& journalFull, JsonReport* json);

// From here on the kernel, where it can, keeps this process and every
// program it starts from writing anywhere but in `places` (directories),
// even should our own checks let something through. Where the system has
// no such guard our own checks are all there is. Nor, where it can, may
// they change a file's owner, rights, times or attributes by its name,
// nor the programs on any file (see Platform::LimitMetadata). Returns the
// guards in force, by the names the journal and the JSON give them.
std::vector<std::string> GiveUpWritesElsewhere(
    const std::vector<std::string>& places);
