/*
 * Stands in for the operating system in tests: files, directories, locks, console, programs and
 * terminal input live in memory, and a chosen call can be made to fail, wait or be looked at
 * afterwards. A file-system call that can fail first makes a FileCall, which numbers and logs it
 * through Fails and then keeps mutex_ locked while the method works on the `files` map. A handle
 * is an index into handles_ or directories_; closing keeps the slot, so later handles stay right.
 * NameOf and PathOf lock mutex_ themselves and so must run before the FileCall is made, while
 * OpenLocked, FactsLocked, LookLocked, Listing and IsDirectory expect it to be locked already.
 */
#include "tests/fake_platform.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "platform/copy_cut.h"
#include "platform/own_run_directory.h"

namespace {

// The leading `::` is needed: inside this namespace the plain name would find this three-argument
// function and hide the global one with four.
size_t CopyCut(const std::string& s, char* out, size_t cap) {
  return ::CopyCut(s.data(), s.size(), out, cap);
}

}  // namespace

// Matches the whole text, not a part of it, and `*` runs across separators too. "a*c" on "abbc":
// `a` matches, then the star tries "c" on "bbc", on "bc" and at last on "c", which fits.
bool WildcardMatch(const char* p, const char* t) {
  if (*p == '\0') return *t == '\0';
  // The star first stands for nothing, then swallows one character and tries again; the test of *t
  // stops it at the end of the text.
  if (*p == '*') return WildcardMatch(p + 1, t) || (*t && WildcardMatch(p, t + 1));
  // Without the test of *t a `?` would match the terminator and the recursion would read past it.
  if (*t && (*p == '?' || *p == *t)) return WildcardMatch(p + 1, t + 1);
  return false;
}

// `name` in the directory `directory`, as the walk names it: no second
// separator after one the directory's name ends in ("biuro/", "C:\\"),
// nor one after a drive alone ("C:").
static std::string Below(const std::string& directory,
                         const std::string& name) {
  // back() must not be called on an empty string; the '\0' taken instead matches no separator, so
  // an empty directory gives a separator and then the name.
  char last = directory.empty() ? '\0' : directory.back();
  if (last == kPathSeparator || last == '/' ||
      (kPathSeparator == '\\' && last == ':'))
    return directory + name;
  return directory + kPathSeparator + name;
}

// Fakes nest: a test may make a second one for a moment (to count the
// calls of a clean run, say) while its own stays in force.
FakePlatform::FakePlatform() : previous_(&Os()) { SetOs(this); }
// Puts back the platform found at construction, so nested fakes must end in the reverse order of
// their making: were the outer one to end first, the inner one would restore a destroyed object.
FakePlatform::~FakePlatform() {
  SetOs(previous_ == &NativePlatform() ? nullptr : previous_);
}

// Counts and logs one call and tells whether it is to fail: by its number, counted from 1 (failAt
// 3 fails the third call, failAt 0 turns this test off), by the numbers in failAlso, or by its
// name and file in failCalls. The callers hold mutex_, so numbers and log entries keep the same
// order across threads.
bool FakePlatform::Fails(const char* what, const std::string& file) {
  ++calls;
  callLog.push_back(what);
  callFiles.push_back(file);
  // Runs before the decision, so a hook that sets failAt to the number it is given fails this very
  // call. It runs under mutex_ and would deadlock on a method that locks it.
  if (beforeCall) beforeCall(calls, what, file);
  return (failAt != 0 && calls == failAt) || failAlso.count(calls) > 0 ||
         failCalls.count({what, file}) > 0;
}

// Returns a copy, good after the lock is gone. Where it is written as an argument of a FileCall it
// is evaluated before the constructor locks; called later it would deadlock.
std::string FakePlatform::NameOf(FileRef file) {
  std::lock_guard<std::mutex> lock(mutex_);
  return handles_.at(file.handle);
}

std::string FakePlatform::PathOf(DirRef dir) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A directory used once closed is the caller's fault: never a listing.
  const std::string& path = directories_.at(dir.handle);
  // CloseDirectory empties the slot instead of removing it, so an empty path marks a closed
  // handle.
  if (path.empty()) throw std::logic_error("a directory used once closed");
  return path;
}

// A file-system call under way: counted, held in flight for its pause,
// and holding the fake's lock for the rest of it.
class FakePlatform::FileCall {
 public:
  // The lock is taken in the initializer list, before the call is counted. It may be given up and
  // taken again below, but is held when the constructor returns.
  FileCall(FakePlatform& os, const char* what, const std::string& file)
      : os_(os), lock_(os.mutex_) {
    fails = os.Fails(what, file);
    // Counted before the waits below, which give up the lock: that is how calls from several
    // threads come to be in flight together.
    os.maxInFlight = std::max(os.maxInFlight, ++os.inFlight);
    // An empty awaitCompanyFile lets the awaited call be on whichever file; a set one narrows it
    // to that file.
    bool awaits = os.awaitCompany == what && (os.awaitCompanyFile.empty() ||
                                              os.awaitCompanyFile == file);
    // The awaited call, alone in flight, waits; a second call raises inFlight to 2, sets
    // companyMet_ and wakes it. From then on the flag is set and later calls skip this step.
    if (!os.companyMet_ && (os.inFlight > 1 || awaits)) {
      if (os.inFlight > 1) {
        os.companyMet_ = true;
        os.company_.notify_all();
      } else {
        // Waiting gives up the lock, without which the second call could not get in. The ten
        // seconds end the wait when no other call comes.
        os.company_.wait_for(lock_, std::chrono::seconds(10),
                             [&] { return os.companyMet_; });
      }
    }
    // The length is asked for under the lock, in microseconds, but slept without it, so that other
    // calls can overlap this one. Zero skips the sleep.
    unsigned pause = os.delay ? os.delay(what, file) : 0;
    if (pause) {
      lock_.unlock();
      std::this_thread::sleep_for(std::chrono::microseconds(pause));
      lock_.lock();
    }
    // The hook runs without the lock, so it may block until another thread has made its calls, or
    // call the fake itself.
    if (os.holdCall) {
      lock_.unlock();
      os.holdCall(what, file);
      lock_.lock();
    }
  }
  // Runs with the lock still held: lock_ is a member and is released only after this body.
  ~FileCall() { --os_.inFlight; }
  FileCall(const FileCall&) = delete;
  FileCall& operator=(const FileCall&) = delete;

  // Set once, by the constructor. The method that made the call looks at it and returns the fault
  // itself.
  bool fails;

 private:
  FakePlatform& os_;
  std::unique_lock<std::mutex> lock_;
};

// Index 0 is the program, so index 1 is arguments[0]. With two arguments, index 3 gives empty
// text, as does a negative one, which is ruled out before the cast to an unsigned type.
size_t FakePlatform::Argument(int index, char* out, size_t cap) {
  if (index == 0) return CopyCut(executablePath, out, cap);
  if (index < 1 || static_cast<size_t>(index) > arguments.size())
    return CopyCut(std::string(), out, cap);
  return CopyCut(arguments[index - 1], out, cap);
}

size_t FakePlatform::ExecutablePath(char* out, size_t cap) {
  return CopyCut(executablePath, out, cap);
}

// Cuts after the last separator of either kind, "C:\\bin/tool" giving "tool"; a path with no
// separator is copied whole.
size_t FakePlatform::ModuleName(char* out, size_t cap) {
  size_t slash = executablePath.find_last_of("/\\");
  return CopyCut(slash == std::string::npos ? executablePath
                                            : executablePath.substr(slash + 1),
                 out, cap);
}

// With loadAddress 0x1000, the address 0x1500 gives 0x500.
uintptr_t FakePlatform::CodeOffset(const void* address) {
  return reinterpret_cast<uintptr_t>(address) - loadAddress;
}

size_t FakePlatform::CurrentDirectory(char* out, size_t cap) {
  return CopyCut(currentDirectory, out, cap);
}

// Stops at the first visit that returns false. The visitor gets pointers into `environment` and
// must not change it during the walk.
void FakePlatform::ForEachEnv(bool (*visit)(const char*, void*), void* ctx) {
  for (const std::string& e : environment)
    if (!visit(e.c_str(), ctx)) return;
}

// Takes `name` as a pattern for the whole path and settles for the first match in the map's order.
// Without a match *isDirectory is left as it was. The call is not counted and cannot be made to
// fail.
bool FakePlatform::FindEntry(const char* name, bool* isDirectory) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [path, file] : files) {
    if (WildcardMatch(name, path.c_str())) {
      *isDirectory = file.isDirectory;
      return true;
    }
  }
  return false;
}

OsCode FakePlatform::Open(const char* name, TOpenMode mode, FileRef* file) {
  FileCall call(*this, "open", name);
  // Logged before the failure is looked at, so failed calls are in it too. OpenInDirectory leaves
  // no entry here, which lets a test tell opens by whole path from opens through a directory's
  // handle.
  wholePathCalls.push_back(std::string("open ") + name);
  if (call.fails) return faultCode;
  return OpenLocked(name, mode, file);
}

// Opens a name already in the map and neither counts the call nor creates the file, so CreateNew
// and TakeLock can use it within their own call. The order of the checks decides which code is
// returned when several apply; a refused open adds no handle.
OsCode FakePlatform::OpenLocked(const std::string& name, TOpenMode mode,
                                FileRef* file) {
  auto it = files.find(name);
  if (it == files.end()) return kOsFileNotFound;
  if (it->second.isDirectory || it->second.isSpecial) return kOsAccessDenied;
  // Reading a read-only file is allowed; other access gets the code set for that file.
  if (it->second.readOnly && mode.access != Access::Read)
    return it->second.readOnlyCode;
  // Files and directories share one limit, and 0 means none. With a limit of 3, two open files and
  // one open directory leave no room.
  if (handleLimit && openFiles + openDirectories >= handleLimit)
    return kOsTooManyOpenFiles;
  // Another program's exclusive lock refuses each open of the name; its weaker lock refuses just
  // an open that does not share with all.
  auto lock = foreignLocks.find(name);
  if (lock != foreignLocks.end() && lock->second != Lock::None &&
      (lock->second == Lock::Exclusive || mode.sharing != Sharing::All))
    return kOsSharingViolation;
  bool exclusive = mode.sharing != Sharing::All;
  // Here a closed handle's lock lingers until the name is next opened. After an exclusive open and
  // its close, the next open is refused but clears the lingering lock, so the one after that
  // succeeds.
  if (locksOutliveClose) {
    std::map<intptr_t, OwnLock>& locks = ownLocks_[name];
    bool clash = false;
    // Two sharing opens get along; one exclusive side, old or new, makes a clash. This has to be
    // settled before the closed locks are erased, or they could not refuse this open.
    for (const auto& [handle, held] : locks)
      clash = clash || held.exclusive || exclusive;
    // The unlocks of closes before this open reach the server now.
    std::erase_if(locks, [](const auto& held) { return held.second.closed; });
    if (clash) return kOsSharingViolation;
  }
  openModes.push_back(mode);
  handles_.push_back(name);
  // The name was just pushed, so its index is the last one.
  file->handle = static_cast<intptr_t>(handles_.size() - 1);
  if (locksOutliveClose) ownLocks_[name][file->handle] = {exclusive, false};
  maxOpenFiles = std::max(maxOpenFiles, ++openFiles);
  openNames.insert(name);
  return kOsOk;
}

OsCode FakePlatform::Size(FileRef file, uint64_t* size) {
  FileCall call(*this, "size", NameOf(file));
  if (call.fails) return faultCode;
  *size = sizeOverride ? sizeOverride : files[handles_.at(file.handle)].data.size();
  return kOsOk;
}

// Counted as "size", like Size, so a failure set for "size" strikes either way of asking.
OsCode FakePlatform::Facts(FileRef file, FileFacts* facts) {
  FileCall call(*this, "size", NameOf(file));
  if (call.fails) return faultCode;
  FactsLocked(file, facts);
  return kOsOk;
}

// Finds the next stretch of data at or after `from`. In 100 bytes with a hole from 20 to 50,
// asking from 30 gives 50 to 100, and asking from 0 gives 0 to 20.
OsCode FakePlatform::NextData(FileRef file, uint64_t from, uint64_t* start,
                              uint64_t* end) {
  // Not among the counted calls: a look at the file's map, asked
  // between reads.
  std::lock_guard<std::mutex> lock(mutex_);
  ++holesAsked;
  const FakeFile& f = files[handles_.at(file.handle)];
  uint64_t size = sizeOverride ? sizeOverride : f.data.size();
  *start = from;
  // One pass: adjoining holes are crossed together only when the lower one comes first in `holes`.
  for (const auto& [holeFrom, holeTo] : f.holes)
    if (holeFrom <= *start && *start < holeTo) *start = holeTo;
  // No data left: the range is empty and does not lie before `from`. Asked from 120 in a file of
  // 100, both ends are 120.
  if (*start >= size) {
    *start = *end = std::max(size, from);
    return kOsOk;
  }
  *end = size;
  for (const auto& [holeFrom, holeTo] : f.holes)
    if (holeFrom > *start && holeFrom < *end) *end = holeFrom;
  return kOsOk;
}

void FakePlatform::FactsLocked(FileRef file, FileFacts* facts) {
  const std::string& name = handles_.at(file.handle);
  const FakeFile& f = files.at(name);
  // Names of one file point with sameAs to the first of them. The index is a hash of that first
  // name, so they share an index.
  const std::string& original = f.sameAs.empty() ? name : f.sameAs;
  facts->size = sizeOverride ? sizeOverride : f.data.size();
  facts->volume = 1;
  facts->index = std::hash<std::string>()(original);
  // Its own name, every other name of it here, and those elsewhere.
  facts->links = 1;
  // With "b" marked as the same file as "a", and two names of "a" elsewhere, either name reports 1
  // + 1 + 2 = 4 links.
  for (const auto& [other, file] : files)
    if (other != original && file.sameAs == original) ++facts->links;
  auto first = files.find(original);
  if (first != files.end()) facts->links += first->second.namesElsewhere;
  // Its blocks: as set, else the size less its holes.
  if (f.taken != FakeFile::kAsData) {
    facts->taken = f.taken;
  } else {
    // A hole counts just as far as it lies within the size: one from 80 to 120 in 100 bytes takes
    // off 20 and leaves 80.
    facts->taken = facts->size;
    for (const auto& [holeFrom, holeTo] : f.holes)
      if (holeFrom < facts->size)
        facts->taken -= std::min(holeTo, facts->size) - holeFrom;
  }
}

// A failing read behaves as faultKind says: Error moves no bytes, ShortError moves some and
// returns the fault, and the remaining case moves some and returns kOsOk, so the caller has to
// notice the count.
OsCode FakePlatform::ReadAt(FileRef file, uint64_t offset, void* buf,
                            size_t n, size_t* done) {
  *done = 0;
  FileCall call(*this, "read", NameOf(file));
  bool fail = call.fails;
  if (fail && faultKind == FaultKind::Error) return faultCode;
  const std::string& data = files[handles_.at(file.handle)].data;
  // Tested first because the unsigned subtraction would wrap for an offset past the end; such a
  // read gets 0 bytes and kOsOk.
  size_t available = offset < data.size() ? data.size() - offset : 0;
  size_t take = std::min(n, available);
  // The smaller of the two: near the end of the file there may be less left than the short count.
  if (fail) take = std::min(take, ShortOf(n));
  std::memcpy(buf, data.data() + offset, take);
  *done = take;
  return fail && faultKind == FaultKind::ShortError ? faultCode : kOsOk;
}

OsCode FakePlatform::WriteAt(FileRef file, uint64_t offset, const void* buf,
                             size_t n, size_t* done) {
  *done = 0;
  FileCall call(*this, "write", NameOf(file));
  bool fail = call.fails;
  if (fail && faultKind == FaultKind::Error) return faultCode;
  std::string& data = files[handles_.at(file.handle)].data;
  size_t take = fail ? ShortOf(n) : n;
  // Grows the file but does not shrink it, and fills a gap with zeros: 4 bytes written at 10 into
  // a file of 6 make it 14 long, with zeros at 6 to 9. On a short write just the bytes taken
  // count.
  if (data.size() < offset + take) data.resize(offset + take);
  std::memcpy(data.data() + offset, buf, take);
  *done = take;
  return fail && faultKind == FaultKind::ShortError ? faultCode : kOsOk;
}

OsCode FakePlatform::Flush(FileRef file) {
  std::string name = NameOf(file);
  FileCall call(*this, "flush", name);
  if (call.fails) return faultCode;
  // Reached on success alone, so a test can tell a flush that worked from one merely tried.
  flushedFiles.insert(name);
  return kOsOk;
}

// Needs no entry of its own for a directory: with just "a/b" in the map, "a" is one. An entry for
// the path itself decides first.
bool FakePlatform::IsDirectory(const std::string& path) const {
  auto self = files.find(path);
  if (self != files.end()) return self->second.isDirectory;
  std::string prefix = path + kPathSeparator;
  // The map is sorted, so the first name not less than the prefix is below the directory if one is
  // there at all; one comparison settles it.
  auto below = files.lower_bound(prefix);
  return below != files.end() &&
         below->first.compare(0, prefix.size(), prefix) == 0;
}

// Tells whether `name` could be created. The caller picks the code for a name already taken, since
// files and directories report it differently. For "x/y/z" the directory "x/y" has to be there.
OsCode FakePlatform::NewNameError(const std::string& name,
                                  OsCode taken) const {
  if (files.count(name) || IsDirectory(name)) return taken;
  size_t separator = name.rfind(kPathSeparator);
  // Without a separator the parent is the current directory, and with one at the very start it is
  // the root; both count as present.
  if (separator == std::string::npos || separator == 0) return kOsOk;
  return IsDirectory(name.substr(0, separator)) ? kOsOk : kOsPathNotFound;
}

OsCode FakePlatform::CreateNew(const char* name, FileRef* file) {
  FileCall call(*this, "create", name);
  wholePathCalls.push_back(std::string("create ") + name);
  if (call.fails) return faultCode;
  if (OsCode code = NewNameError(name, kOsFileExists)) return code;
  // The entry must be there before OpenLocked, which opens existing names only. Both steps lie in
  // one FileCall, so no other thread sees the name free in between.
  files[name] = FakeFile{};
  return OpenLocked(name, {Access::ReadWrite, Sharing::None}, file);
}

OsCode FakePlatform::SetSize(FileRef file, uint64_t size) {
  std::string name = NameOf(file);
  FileCall call(*this, "setsize", name);
  if (call.fails) return faultCode;
  // A smaller size cuts the data; a larger one adds zeros.
  files[name].data.resize(size);
  return kOsOk;
}

// Notes where the rights came from and leaves `permissions` alone. The call is counted under the
// target's name.
OsCode FakePlatform::CopyRights(FileRef from, FileRef to) {
  std::string source = NameOf(from), name = NameOf(to);
  FileCall call(*this, "rights", name);
  if (call.fails) return faultCode;
  files[name].rightsOf = source;
  return kOsOk;
}

OsCode FakePlatform::MakeDirectory(const char* path) {
  FileCall call(*this, "mkdir", path);
  wholePathCalls.push_back(std::string("mkdir ") + path);
  if (call.fails) return faultCode;
  if (OsCode code = NewNameError(path, kOsAlreadyExists)) return code;
  files[path].isDirectory = true;
  return kOsOk;
}

OsCode FakePlatform::FlushDirectory(const char* path) {
  FileCall call(*this, "flushdir", path);
  wholePathCalls.push_back(std::string("flushdir ") + path);
  if (call.fails) return faultCode;
  // A path that exists but is no directory gets kOsPathNotFound, one that is missing
  // kOsFileNotFound.
  if (!IsDirectory(path))
    return files.count(path) ? kOsPathNotFound : kOsFileNotFound;
  flushedDirectories.insert(path);
  return kOsOk;
}

// A guard set by the test wins over what the map says; otherwise a link gives Link and the rest
// Kept, missing names included. Asking is tallied per path but not through Fails, so it does not
// shift the call numbers.
OsCode FakePlatform::GuardOf(const char* path, NameGuard* guard) {
  std::lock_guard<std::mutex> hold(mutex_);
  ++guardsAsked[path];
  auto set = guards.find(path);
  auto file = files.find(path);
  if (set != guards.end())
    *guard = set->second;
  else if (file != files.end() &&
           (file->second.isLinkedDirectory || !file->second.linkTo.empty()))
    *guard = NameGuard::Link;
  else
    *guard = NameGuard::Kept;
  return kOsOk;
}

// Works on the text alone and does not look whether the path exists. With the current directory
// "/w" and `/` as separator, "a/../b//c" becomes "/w/b/c".
OsCode FakePlatform::FullPath(const char* name, char* out, size_t cap) {
  out[0] = '\0';
  if (name[0] == '\0') return kOsFileNotFound;
  auto separator = [](char c) { return c == '/' || c == kPathSeparator; };
  std::string whole = name;
  if (!separator(whole[0]) && whole.find(':') == std::string::npos)
    whole = currentDirectory + kPathSeparator + whole;
  // A drive ("C:") stays in front of the root.
  size_t colon = whole.find(':');
  std::string full = colon == std::string::npos ? "" : whole.substr(0, colon + 1);
  std::vector<std::string> parts;
  std::string part;
  // Goes one step past the end, so that the last part is handled as if a separator followed it.
  for (size_t i = full.size(); i <= whole.size(); ++i) {
    if (i < whole.size() && !separator(whole[i])) {
      part += whole[i];
      continue;
    }
    if (part == "..") {
      // At the root there is nothing to take away, and ".." stays there.
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    part.clear();
  }
  for (const std::string& p : parts) full += kPathSeparator + p;
  // With no parts left the path is the root itself, which needs its separator.
  if (parts.empty()) full += kPathSeparator;
  if (full.size() > cap) return kOsFilenameTooLong;
  CopyCut(full, out, cap);
  return kOsOk;
}

OsCode FakePlatform::Close(FileRef file) {
  FileCall call(*this, "close", NameOf(file));
  --openFiles;  // the handle is gone even when closing reports a failure
  // A lock goes with its handle, however the close ends.
  std::string& name = handles_.at(file.handle);
  // The prefix, 8 characters long, marks a handle made by LockDirectory. Renaming it keeps
  // ProcessEnded from letting go of it a second time.
  if (name.rfind("lockdir:", 0) == 0) {
    directoryLocks.erase(name.substr(8));
    name = "closed:" + name;
  }
  auto held = heldFileLocks_.find(file.handle);
  if (held != heldFileLocks_.end()) {
    fileLocks.erase(held->second);
    heldFileLocks_.erase(held);
  }
  // The lock is marked, not erased, so that OpenLocked can still find it at the next open.
  auto own = ownLocks_.find(handles_.at(file.handle));
  if (own != ownLocks_.end()) {
    auto lock = own->second.find(file.handle);
    if (lock != own->second.end()) lock->second.closed = true;
  }
  auto open = openNames.find(handles_.at(file.handle));
  if (open != openNames.end()) openNames.erase(open);
  return call.fails ? faultCode : kOsOk;
}

// Erases the lock at once, where Close just marks it: after an Unlock that worked, this handle no
// longer stands in the way of the next open. The handle itself stays open.
OsCode FakePlatform::Unlock(FileRef file) {
  FileCall call(*this, "unlock", NameOf(file));
  if (call.fails) return faultCode;
  auto locks = ownLocks_.find(handles_.at(file.handle));
  if (locks != ownLocks_.end()) locks->second.erase(file.handle);
  return kOsOk;
}

OsCode FakePlatform::ConsoleWrite(ConsoleText kind, const char* bytes,
                                  size_t n, size_t* shown) {
  std::lock_guard<std::mutex> lock(mutex_);
  *shown = 0;
  // The report is not counted: it is what a failure ends in.
  if (kind == ConsoleText::Progress) {
    // Progress has its own count, from 1, and its own text, so the numbers for failAt do not
    // depend on how often progress is shown.
    if (++progressWrites == progressFailAt) return faultCode;
    progress.append(bytes, n);
    *shown = n;
    return kOsOk;
  }
  if (kind != ConsoleText::Report) {
    // Called directly, as the lock is already held; a FileCall here would lock it twice. Console
    // writes are therefore neither paused nor counted as in flight.
    bool fail = Fails("console");
    if (fail && faultKind == FaultKind::Error) return faultCode;
    if (fail) n = ShortOf(n);
    console.append(bytes, n);
    *shown = n;
    // Unlike WriteAt, a short write here returns the fault whatever short kind is set; *shown
    // tells how much came out.
    return fail ? faultCode : kOsOk;
  }
  console.append(bytes, n);
  *shown = n;
  return kOsOk;
}

// Gives the names directly below `path`, each with its kind. With "a/b/c" and "a/d" in the map,
// "a" lists b as a directory and d as a file. It appends, so callers pass an empty list.
OsCode FakePlatform::Listing(
    const std::string& path,
    std::vector<std::pair<std::string, EntryKind>>* children) {
  std::string prefix = Below(path, "");
  auto self = files.find(path);
  bool exists = self != files.end() && self->second.isDirectory;
  // The names below `path` lie together in the map: a listing costs its
  // entries, not the whole tree (a test's tree may hold thousands).
  for (auto it = files.lower_bound(prefix); it != files.end(); ++it) {
    const auto& [name, file] = *it;
    // The names are sorted, so the first one without the prefix ends the directory's part of the
    // map.
    if (name.compare(0, prefix.size(), prefix) != 0) break;
    exists = true;
    std::string rest = name.substr(prefix.size());
    size_t slash = rest.find(kPathSeparator);
    std::string child = rest.substr(0, slash);
    if (child.empty() ||
        (!children->empty() && children->back().first == child))
      continue;
    // A name further down makes `child` a directory, whatever that
    // name is itself.
    EntryKind kind = slash != std::string::npos ? EntryKind::Directory
                     : file.isLinkedDirectory ? EntryKind::LinkedDirectory
                     : !file.linkTo.empty() ? EntryKind::LinkedFile
                     : file.isSpecial ? EntryKind::Other
                     : file.isDirectory ? EntryKind::Directory
                                        : EntryKind::File;
    children->emplace_back(child, kind);
  }
  if (listBackwards) std::reverse(children->begin(), children->end());
  if (!exists) return files.count(path) ? kOsPathNotFound : kOsFileNotFound;
  return kOsOk;
}

OsCode FakePlatform::ListDirectory(const char* path,
                                   bool (*visit)(const char*, EntryKind,
                                                 void*),
                                   void* ctx) {
  std::vector<std::pair<std::string, EntryKind>> children;
  OsCode code;
  {
    // The block ends the call before the visits begin, so a visitor may use the fake and its time
    // does not count as in flight.
    FileCall call(*this, "list", path);
    wholePathCalls.push_back(std::string("list ") + path);
    if (call.fails) return faultCode;
    code = Listing(path, &children);
  }
  // Out of the lock: the visitor may be anyone's.
  for (const auto& [child, kind] : children)
    if (!visit(child.c_str(), kind, ctx)) break;
  return code;
}

OsCode FakePlatform::OpenDirectory(const char* path, DirRef* dir) {
  FileCall call(*this, "list", path);
  wholePathCalls.push_back(std::string("list ") + path);
  if (call.fails) return faultCode;
  std::vector<std::pair<std::string, EntryKind>> children;
  // The listing only shows whether the directory is there; the names are dropped, and
  // ReadDirectory reads them afresh.
  if (OsCode code = Listing(path, &children)) return code;
  if (handleLimit && openFiles + openDirectories >= handleLimit)
    return kOsTooManyOpenFiles;
  directories_.push_back(path);
  dir->handle = static_cast<intptr_t>(directories_.size() - 1);
  maxOpenDirectories = std::max(maxOpenDirectories, ++openDirectories);
  openDirectoryNames.insert(path);
  return kOsOk;
}

OsCode FakePlatform::ReadDirectory(DirRef dir,
                                   bool (*visit)(const char*, EntryKind,
                                                 void*),
                                   void* ctx) {
  std::vector<std::pair<std::string, EntryKind>> children;
  OsCode code;
  {
    // Taken before the FileCall, since PathOf locks too; it throws for a closed handle. Each read
    // lists the map as it is now, names added since the opening included.
    const std::string path = PathOf(dir);
    FileCall call(*this, "entries", path);
    if (call.fails) return faultCode;
    code = Listing(path, &children);
  }
  for (const auto& [child, kind] : children)
    if (!visit(child.c_str(), kind, ctx)) break;
  return code;
}

OsCode FakePlatform::OpenInDirectory(DirRef dir, const char* name,
                                     TOpenMode mode, FileRef* file,
                                     FileFacts* facts) {
  const std::string path = Below(PathOf(dir), name);
  FileCall call(*this, "open", path);
  if (call.fails) return faultCode;
  auto it = files.find(path);
  // A link is refused, not followed, and this comes before OpenLocked so that no handle is left
  // behind.
  if (it != files.end() && !it->second.linkTo.empty()) return 1921;
  if (OsCode code = OpenLocked(path, mode, file)) return code;
  // Read under the same lock as the open, so the facts belong to the file just opened.
  FactsLocked(*file, facts);
  return kOsOk;
}

OsCode FakePlatform::OpenSubdirectory(DirRef parent, const char* name,
                                      DirRef* dir) {
  const std::string path = Below(PathOf(parent), name);
  FileCall call(*this, "list", path);
  if (call.fails) return faultCode;
  auto self = files.find(path);
  if (self != files.end() &&
      (self->second.isLinkedDirectory || !self->second.linkTo.empty()))
    return 1921;
  std::vector<std::pair<std::string, EntryKind>> children;
  if (OsCode code = Listing(path, &children)) return code;
  if (handleLimit && openFiles + openDirectories >= handleLimit)
    return kOsTooManyOpenFiles;
  directories_.push_back(path);
  dir->handle = static_cast<intptr_t>(directories_.size() - 1);
  maxOpenDirectories = std::max(maxOpenDirectories, ++openDirectories);
  openDirectoryNames.insert(path);
  return kOsOk;
}

OsCode FakePlatform::MakeSubdirectory(DirRef parent, const char* name) {
  const std::string path = PathOf(parent) + kPathSeparator + name;
  FileCall call(*this, "mkdir", path);
  if (call.fails) return faultCode;
  // Check and entry share one lock, so of two threads making the same directory one is told that
  // it exists.
  if (OsCode code = NewNameError(path, kOsAlreadyExists)) return code;
  files[path].isDirectory = true;
  return kOsOk;
}

OsCode FakePlatform::CreateInDirectory(DirRef dir, const char* name,
                                       FileRef* file) {
  const std::string path = PathOf(dir) + kPathSeparator + name;
  FileCall call(*this, "create", path);
  if (call.fails) return faultCode;
  if (OsCode code = NewNameError(path, kOsFileExists)) return code;
  files[path] = FakeFile{};
  return OpenLocked(path, {Access::ReadWrite, Sharing::None}, file);
}

// Looks up no entry, as the open handle already stands for a directory, and notes the path in the
// same set as FlushDirectory.
OsCode FakePlatform::FlushOpenDirectory(DirRef dir) {
  const std::string path = PathOf(dir);
  FileCall call(*this, "flushdir", path);
  if (call.fails) return faultCode;
  flushedDirectories.insert(path);
  return kOsOk;
}

OsCode FakePlatform::CloseDirectory(DirRef dir) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string& path = directories_.at(dir.handle);
  if (path.empty()) throw std::logic_error("a directory closed twice");
  // Must come before the clear: `path` refers to the slot itself and would be empty by then.
  openDirectoryNames.erase(openDirectoryNames.find(path));
  path.clear();
  --openDirectories;
  return kOsOk;
}

OsCode FakePlatform::RunProgram(const char* program,
                                const char* const* arguments,
                                size_t argumentCount, const char* directory,
                                ProgramRun* run) {
  StartOutput(run);
  std::string output;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (Fails("run", directory)) return faultCode;
    FakeProgramCall call{program, {}, directory};
    for (size_t i = 0; i < argumentCount; ++i)
      call.arguments.push_back(arguments[i]);
    programCalls.push_back(call);
    // The test's program runs under mutex_, so it must not call methods that lock it. Without one,
    // the output is empty and exitCode is left alone.
    if (this->program) run->exitCode = this->program(call, output);
  }
  KeepOutput(run, output.data(), output.size());
  EndOutput(run);
  return kOsOk;
}

// A shut directory is no obstacle while a spare place on the same volume is set, since
// RunProgramOnFile then makes its own directory there.
OsCode FakePlatform::MayRunProgramOnFileIn(DirRef dir) {
  const std::string path = PathOf(dir);
  std::lock_guard<std::mutex> lock(mutex_);
  if (shutDirectories.count(path) &&
      (sparePlace.empty() || spareOnAnotherVolume))
    return kOsAccessDenied;
  if (tooLongDirectories.count(path)) return kOsFilenameTooLong;
  return kOsOk;
}

// The handle -1 takes the spare place away. PathOf comes before the lock because it locks as well.
void FakePlatform::UseSpareRunPlace(DirRef spare) {
  std::string path = spare.handle == -1 ? "" : PathOf(spare);
  std::lock_guard<std::mutex> lock(mutex_);
  sparePlace = path;
}

// Checks the file, makes a directory of its own for the run, checks the file again, runs the
// program and removes that directory. The lock is let go between these steps, so other threads'
// calls may fall in between.
OsCode FakePlatform::RunProgramOnFile(const char* program, DirRef dir,
                                      const char* name,
                                      const FileFacts& identity,
                                      ProgramRun* run) {
  StartOutput(run);
  const std::string directory = PathOf(dir);
  const std::string path = Below(directory, name);
  // Whether the name is still the file `identity`: looked at again as
  // the program starts, under the same lock, as the real platform runs it
  // on the file held open whatever the names do meanwhile (other files'
  // calls come between ours).
  auto held = [&]() -> OsCode {
    auto it = files.find(path);
    if (it == files.end()) return kOsFileNotFound;
    const std::string& original =
        it->second.sameAs.empty() ? path : it->second.sameAs;
    if (!it->second.linkTo.empty() ||
        std::hash<std::string>()(original) != identity.index)
      return 1921;
    return kOsOk;
  };
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (Fails("run", directory)) return faultCode;
    if (tooLongDirectories.count(directory)) return 123;
    if (OsCode code = held()) return code;
  }
  std::string place = directory;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (shutDirectories.count(directory) && !sparePlace.empty() &&
        !spareOnAnotherVolume)
      place = sparePlace;
  }
  char own[kOwnRunNameSize];
  // Called without the lock, which the function it is given takes for each try.
  OsCode made = MakeOwnRunDirectory(
      [&](const char* tried) -> OsCode {
        const std::string at = Below(place, tried);
        std::lock_guard<std::mutex> lock(mutex_);
        ownDirectoriesTried.push_back(at);
        // Runs before the name is looked up, so a hook can put that name in the map and make this
        // try find it taken.
        if (beforeOwnDirectory) beforeOwnDirectory(at);
        if (shutDirectories.count(place)) return kOsAccessDenied;
        if (files.count(at) || IsDirectory(at)) return kOsAlreadyExists;
        files[at].isDirectory = true;
        return kOsOk;
      },
      own);
  if (made != kOsOk) {
    // Lets the caller tell a run that got no directory from one where the program or its file was
    // at fault.
    run->noOwnDirectory = true;
    return made;
  }
  std::string output;
  OsCode code;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The file may have been replaced since the first look, while the directory was made; then the
    // program is not started and the code says why.
    code = held();
    if (code == kOsOk) {
      FakeProgramCall call{program, {name}, directory};
      programCalls.push_back(call);
      if (this->program) run->exitCode = this->program(call, output);
    }
  }
  KeepOutput(run, output.data(), output.size());
  EndOutput(run);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Done also when the second look refused the file, so the directory does not outlast the run.
    files.erase(Below(place, own));
  }
  return code;
}

// Nothing counts as an interrupt unless `catching` is set. With interruptAfterRuns at 2 it holds
// from the second recorded program on; 0 turns that source off.
bool FakePlatform::Interrupted() {
  std::lock_guard<std::mutex> lock(mutex_);
  return catching && (interruptNow ||
                      (interruptAfterRuns > 0 &&
                       programCalls.size() >= interruptAfterRuns) ||
                      interruptedAtQuestion_);
}

// Counts the call and gives the answer the test set; the paths play no part.
bool FakePlatform::LimitWrites(const char* const* paths, size_t count) {
  (void)paths;
  (void)count;
  std::lock_guard<std::mutex> lock(mutex_);
  ++writeGuardCalls;
  return writeGuard;
}

bool FakePlatform::LimitMetadata() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++metadataGuardCalls;
  return metadataGuard;
}

// Counts upwards instead of drawing at random, so tests can foresee the result: from 254, four
// bytes are 254, 255, 0 and 1.
OsCode FakePlatform::RandomBytes(void* out, size_t n) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto* bytes = static_cast<unsigned char*>(out);
  for (size_t i = 0; i < n; ++i)
    bytes[i] = static_cast<unsigned char>(nextRandom++ & 0xFF);
  return kOsOk;
}

// Takes one line off `input`. From "yes\r\nno" come "yes", then "no" although no newline ends it,
// and the third call reports the end. An empty line differs from the end by *ended being false.
OsCode FakePlatform::ReadInputLine(char* out, size_t cap, size_t* n,
                                   bool* ended) {
  *ended = input.empty();
  size_t end = input.find('\n');
  std::string line = input.substr(0, end);
  // Without a newline the count is npos, which erases the rest; adding 1 to it would wrap to 0 and
  // erase nothing.
  input.erase(0, end == std::string::npos ? end : end + 1);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  *n = CopyCut(line, out, cap);
  return kOsOk;
}

size_t FakePlatform::NameToUtf8(const char* name, size_t n, char* out,
                                size_t cap) {
  return CopyCut(std::string(name, n), out, cap);
}

// Gives less than n unless n is 0, so that a short transfer really is short: with shortBytes at 3,
// 10 gives 3, but 3 gives 1.
size_t FakePlatform::ShortOf(size_t n) const {
  return shortBytes < n ? shortBytes : n / 2;
}

// Throws instead of ending the test's own process; RunToExit catches it. onExit runs first and
// still sees the locks held.
void FakePlatform::Exit(int code) {
  if (onExit) onExit();
  ProcessEnded();
  throw FakeExit{code};
}

// Lets go of the locks the program held, as the system does when a process ends; foreign locks
// stay. A second call changes nothing, which matters because Exit and RunToExit both make it.
void FakePlatform::ProcessEnded() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::string& name : handles_) {
      if (name.rfind("lockdir:", 0) != 0) continue;
      name = "closed:" + name;
      --openFiles;
    }
    // Each held file lock is one open handle, so they are taken off the count before the map is
    // cleared.
    openFiles -= static_cast<int>(heldFileLocks_.size());
    heldFileLocks_.clear();
    directoryLocks.clear();
    fileLocks.clear();
  }
}

// Gives the exit code of a body that ends by FakeExit. The cast yields null when the platform in
// force is no fake, and then there are no locks to let go of.
int RunToExit(const std::function<void()>& body) {
  try {
    body();
  } catch (const FakeExit& e) {
    // However the process ended (a test may throw FakeExit as a kill),
    // the system lets go of its locks.
    if (auto* fake = dynamic_cast<FakePlatform*>(&Os())) fake->ProcessEnded();
    return e.code;
  }
  return -1;  // the body returned: the program would have fallen off main
}

OsCode FakePlatform::LookAtDirectory(const char* path, DirectoryLook* look) {
  FileCall call(*this, "look", path);
  *look = DirectoryLook{};
  if (call.fails) return faultCode;
  // A look set by the test comes first and needs no entry in the map.
  auto told = directoryLooks.find(path);
  if (told != directoryLooks.end()) {
    *look = told->second;
    return kOsOk;
  }
  if (IsDirectory(path)) {
    look->isDirectory = true;
    look->ownerTrusted = true;
    return kOsOk;
  }
  if (files.count(path)) {
    look->ownerTrusted = true;
    return kOsOk;
  }
  // The path is known to be missing here, so this only asks about its parent: a missing parent
  // gives kOsPathNotFound, otherwise the answer is kOsFileNotFound.
  OsCode code = NewNameError(path, kOsOk);
  return code ? code : kOsFileNotFound;
}

OsCode FakePlatform::FreeSpace(const char* path, uint64_t* bytes) {
  FileCall call(*this, "space", path);
  if (call.fails) return faultCode;
  *bytes = freeSpace;
  return kOsOk;
}

OsCode FakePlatform::SpaceTaken(const char* path, uint64_t* bytes) {
  FileCall call(*this, "taken", path);
  if (call.fails) return faultCode;
  auto it = files.find(path);
  if (it == files.end()) return kOsFileNotFound;
  *bytes = it->second.taken != FakeFile::kAsData ? it->second.taken
                                                 : it->second.data.size();
  return kOsOk;
}

OsCode FakePlatform::SpaceTakenIn(DirRef dir, const char* name,
                                  uint64_t* bytes) {
  // With -1 for the directory, `name` is taken as a whole path.
  if (dir.handle == -1) return SpaceTaken(name, bytes);
  return SpaceTaken(Below(PathOf(dir), name).c_str(), bytes);
}

// Fills `out` before the call can fail, so the text is there even with an error code. `out` must
// have room for cap + 1 bytes, as the terminator may land at out[cap].
OsCode FakePlatform::LockPlace(char* out, size_t cap) {
  size_t n = std::min(lockPlace.size(), cap);
  std::memcpy(out, lockPlace.data(), n);
  out[n] = '\0';
  FileCall call(*this, "lockplace", lockPlace);
  if (call.fails) return faultCode;
  return lockPlaceCode;
}

OsCode FakePlatform::TakeLock(const char* path, FileRef* file) {
  FileCall call(*this, "lock", path);
  if (call.fails) return faultCode;
  // A missing lock file is created first, provided its directory exists, because OpenLocked opens
  // only what is there.
  if (!files.count(path)) {
    if (OsCode code = NewNameError(path, kOsFileExists)) return code;
    files[path] = FakeFile{};
  }
  if (OsCode code =
          OpenLocked(path, {Access::ReadWrite, Sharing::All}, file))
    return code;
  if (foreignFileLocks.count(path) || fileLocks.count(path))
    return kOsSharingViolation;
  fileLocks.insert(path);
  // Close knows just the handle, and through this map finds which path to unlock.
  heldFileLocks_[file->handle] = path;
  return kOsOk;
}

OsCode FakePlatform::LockDirectory(const char* path, bool exclusive,
                                   FileRef* lock) {
  FileCall call(*this, "lockdir", path);
  if (call.fails) return faultCode;
  // The root holds every name: a directory, listed or not.
  if (!IsDirectory(path) && std::string(path) != std::string(1, kPathSeparator))
    return kOsFileNotFound;
  // The stored value is true for an exclusive lock. Shared beside shared is granted; an exclusive
  // one on either side is refused, whether the holder is foreign or our own.
  for (const auto* held : {&foreignDirectoryLocks, &directoryLocks}) {
    auto it = held->find(path);
    if (it != held->end() && (exclusive || it->second))
      return kOsSharingViolation;
  }
  directoryLocks[path] = exclusive;
  handles_.push_back("lockdir:" + std::string(path));
  lock->handle = static_cast<intptr_t>(handles_.size() - 1);
  maxOpenFiles = std::max(maxOpenFiles, ++openFiles);
  return kOsOk;
}

OsCode FakePlatform::LookLocked(const std::string& path, NameLook* look) {
  *look = NameLook{};
  auto it = files.find(path);
  bool directory = IsDirectory(path);
  if (it == files.end() && !directory) {
    OsCode code = NewNameError(path, kOsOk);
    return code ? code : kOsFileNotFound;
  }
  // A directory known only by the names below it has no entry, so a default one stands in for its
  // facts.
  FakeFile plain;
  const FakeFile& f = it == files.end() ? plain : it->second;
  // A link is reported as neither directory nor file, and a special entry as none of the three.
  look->isLink = f.isLinkedDirectory || !f.linkTo.empty();
  look->isDirectory = directory && !look->isLink;
  look->isFile = !directory && !look->isLink && !f.isSpecial;
  look->ownedByUser = !f.othersOwn;
  look->permissions = f.permissions;
  const std::string& original = f.sameAs.empty() ? path : f.sameAs;
  look->facts.size = f.data.size();
  look->facts.volume = 1;
  // The same hash as in FactsLocked, so a file looked at by name can be compared with one that was
  // opened.
  look->facts.index = std::hash<std::string>()(original);
  uint32_t links = 0;
  for (const auto& [other, file] : files)
    if (other == original || file.sameAs == original) ++links;
  // A directory without an entry finds no names to count and still reports one link.
  look->facts.links = links ? links : 1;
  return kOsOk;
}

OsCode FakePlatform::LookInDirectory(DirRef dir, const char* name,
                                     NameLook* look) {
  const std::string path = Below(PathOf(dir), name);
  FileCall call(*this, "look", path);
  if (call.fails) {
    *look = NameLook{};
    return faultCode;
  }
  return LookLocked(path, look);
}

OsCode FakePlatform::LookAtOpenDirectory(DirRef dir, NameLook* look) {
  const std::string path = PathOf(dir);
  FileCall call(*this, "look", path);
  if (call.fails) {
    *look = NameLook{};
    return faultCode;
  }
  return LookLocked(path, look);
}

// Looks again before erasing, under one lock: the name must still be no link, of the kind asked
// for and the same file as `identity`.
OsCode FakePlatform::RemoveInDirectory(DirRef dir, const char* name,
                                       bool directory,
                                       const FileFacts& identity) {
  const std::string path = Below(PathOf(dir), name);
  FileCall call(*this, "remove", path);
  if (call.fails) return faultCode;
  NameLook look;
  if (OsCode code = LookLocked(path, &look)) return code;
  if (look.isLink || look.isDirectory != directory ||
      !SameFile(look.facts, identity))
    return kOsLinkRefused;
  // A directory with a name still below it is refused, so no entries are left without their
  // parent.
  if (directory) {
    const std::string prefix = path + kPathSeparator;
    auto below = files.lower_bound(prefix);
    if (below != files.end() &&
        below->first.compare(0, prefix.size(), prefix) == 0)
      return 145;
  }
  files.erase(path);
  return kOsOk;
}

OsCode FakePlatform::AskAtTerminal(const char* question, size_t n, char* out,
                                   size_t cap, size_t* got, bool* ended) {
  *got = 0;
  *ended = false;
  out[0] = '\0';
  // Refused before anything is shown or read when there is no terminal to ask at.
  if (!outputTerminal && !terminalBeside) return kOsAccessDenied;
  // The question goes to the console text when output is a terminal, else to the separate terminal
  // text, so a test can see where it appeared.
  std::string& shown = outputTerminal ? console : terminal;
  shown.append(question, n);
  // Returns kOsOk with an empty answer and the input untouched; the caller learns of the interrupt
  // from Interrupted.
  if (interruptAtQuestion && catching) {
    interruptedAtQuestion_ = true;
    shown += "\r\n";
    return kOsOk;
  }
  OsCode code = ReadInputLine(out, cap, got, ended);
  if (*ended) shown += "\r\n";
  return code;
}
