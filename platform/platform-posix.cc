// Linux/POSIX implementation of the platform interface.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <iconv.h>
#include <langinfo.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <mutex>
#include <condition_variable>
#include <string>
#include <vector>

#include "platform/os_error-posix.h"
#include "platform/copy_cut.h"
#include "platform/locks-posix.h"
#include "platform/own_run_directory.h"
#include "platform/platform.h"
#include "platform/write_limit-posix.h"

// The child's start-up needs a chdir through a descriptor and a close of
// every descriptor above the standard ones, both done in the child itself.
#if !defined(__GLIBC__) || !__GLIBC_PREREQ(2, 34)
#error "posix_spawn_file_actions_addclosefrom_np needs glibc 2.34 or later"
#endif

extern "C" char** environ;
// Provided by the linker at the start of the loaded executable image.
extern "C" const char __ehdr_start;

namespace {

OsCode LastError() { return MapErrno(errno); }

// A call that a signal interrupted is made again, whatever it was: even a
// look at a file can be interrupted (on network file systems it can).
template <typename Call>
auto Retrying(Call call) {
  decltype(call()) rc;
  do rc = call();
  while (rc < 0 && errno == EINTR);
  return rc;
}

// Why looking up `name` failed, from errno. A name whose directory part
// does not exist is a missing path (3), not a missing file (2), as on the
// original platform.
OsCode NameLookupError(const char* name, ErrnoCall call = ErrnoCall::Any) {
  int error = errno;
  const char* slash = error == ENOENT ? std::strrchr(name, '/') : nullptr;
  if (slash && slash != name) {
    char dir[PATH_MAX];
    size_t length = static_cast<size_t>(slash - name);
    if (length < sizeof dir) {
      std::memcpy(dir, name, length);
      dir[length] = '\0';
      struct stat st;
      if (Retrying([&] { return stat(dir, &st); }) != 0 &&
          (errno == ENOENT || errno == ENOTDIR))
        return kOsPathNotFound;
    }
  }
  return MapErrno(error, call);
}

// Moves n bytes in as many calls as the system needs: `step(done)` moves
// some of what is left after `done` bytes and returns how many, or -1 with
// errno set. An interrupted step is made again. Stops early, with kOsOk and
// *done < n, at a step that moves nothing; a failed step gives its code.
template <typename Step>
OsCode TransferAll(size_t n, size_t* done, Step step) {
  *done = 0;
  while (*done < n) {
    ssize_t moved = Retrying([&] { return step(*done); });
    if (moved < 0) return LastError();
    if (moved == 0) break;
    *done += static_cast<size_t>(moved);
  }
  return kOsOk;
}

// Converts as much of the text at *in as fits into the room at *out, moving
// both on; a byte that cannot be converted stands as "?", so that a line
// is not lost for one letter. Returns true when the room ran out first.
bool TranscodeSome(iconv_t converter, char** in, size_t* inLeft, char** out,
                   size_t* outLeft) {
  if (iconv(converter, in, inLeft, out, outLeft) != static_cast<size_t>(-1))
    return false;
  if (errno == E2BIG || *outLeft == 0) return true;
  *(*out)++ = '?';
  --*outLeft;
  ++*in;
  --*inLeft;
  return false;
}

// Holds an open file under a lock of kind `lock` (LOCK_SH, LOCK_EX), or
// closes it. Sharing is advisory here: other runs of this program (and
// anything else using flock) honour it.
OsCode LockOrClose(int fd, int lock, FileRef* file) {
  if (Retrying([&] { return flock(fd, lock | LOCK_NB); }) != 0) {
    OsCode code = errno == EWOULDBLOCK ? kOsSharingViolation : LastError();
    close(fd);
    return code;
  }
  file->handle = fd;
  return kOsOk;
}

class PosixPlatform final : public Platform {
 public:
  void Start(int argc, char** argv) override {
    OccupyStandardDescriptors();
    argc_ = argc;
    argv_ = argv;
    // A closed pipe must be a failed write we can report, not a silent kill
    // halfway through the file. Ctrl+C must not interrupt a run.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGINT, SIG_IGN);
    ChooseConsoleEncoding();
  }

  int ArgumentCount() override { return argc_ > 1 ? argc_ - 1 : 0; }

  size_t Argument(int index, char* out, size_t cap) override {
    const char* arg =
        index >= 0 && index < argc_ && argv_[index] ? argv_[index] : "";
    return CopyCut(arg, out, cap);
  }

  size_t ExecutablePath(char* out, size_t cap) override {
    const char* path = SelfPath();
    return CopyCut(path, out, cap);
  }

  size_t ModuleName(char* out, size_t cap) override {
    const char* path = SelfPath();
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    return CopyCut(name, out, cap);
  }

  uintptr_t CodeOffset(const void* address) override {
    return reinterpret_cast<uintptr_t>(address) -
           reinterpret_cast<uintptr_t>(&__ehdr_start);
  }

  size_t CurrentDirectory(char* out, size_t cap) override {
    static char buffer[4096];
    if (!getcwd(buffer, sizeof buffer)) buffer[0] = '\0';
    return CopyCut(buffer, out, cap);
  }

  void ForEachEnv(bool (*visit)(const char*, void*), void* ctx) override {
    for (char** e = environ; e && *e; ++e)
      if (!visit(*e, ctx)) return;
  }

  bool FindEntry(const char* name, bool* isDirectory) override {
    size_t n = std::strlen(name);
    // Like the original lookup: a name ending in a separator, or a bare
    // root, names no entry.
    if (n == 0 || name[n - 1] == '/') return false;
    const char* slash = std::strrchr(name, '/');
    const char* last = slash ? slash + 1 : name;
    struct stat st;
    if (!std::strpbrk(last, "*?")) {
      // A link that leads nowhere is still an entry, as in a listing.
      if (stat(name, &st) != 0 && lstat(name, &st) != 0) return false;
      *isDirectory = S_ISDIR(st.st_mode);
      return true;
    }
    char dir[4096];
    char full[4096];
    size_t dirLength = slash ? static_cast<size_t>(slash - name) + 1 : 0;
    if (dirLength >= sizeof dir) return false;
    if (dirLength) {
      std::memcpy(dir, name, dirLength);
      dir[dirLength] = '\0';
    } else {
      std::strcpy(dir, "./");
    }
    DIR* d = opendir(dir);
    if (!d) return false;
    bool found = false;
    while (dirent* e = readdir(d)) {
      if (fnmatch(last, e->d_name, 0) != 0) continue;
      int len = std::snprintf(full, sizeof full, "%s%s", dir, e->d_name);
      if (len < 0 || static_cast<size_t>(len) >= sizeof full) break;
      if (stat(full, &st) != 0 && lstat(full, &st) != 0) break;
      *isDirectory = S_ISDIR(st.st_mode);
      found = true;
      break;
    }
    closedir(d);
    return found;
  }

  void GetLocalDate(LocalDate* out) override {
    LocalTime now;
    GetLocalTime(&now);
    *out = now.date;
  }

  void GetLocalTime(LocalTime* out) override {
    time_t now = std::time(nullptr);
    struct tm t;
    if (!localtime_r(&now, &t)) std::memset(&t, 0, sizeof t);
    out->date.year = static_cast<uint16_t>(t.tm_year + 1900);
    out->date.month = static_cast<uint8_t>(t.tm_mon + 1);
    out->date.day = static_cast<uint8_t>(t.tm_mday);
    out->date.weekDay = static_cast<uint8_t>(t.tm_wday);
    out->hour = static_cast<uint8_t>(t.tm_hour);
    out->minute = static_cast<uint8_t>(t.tm_min);
    out->second = static_cast<uint8_t>(t.tm_sec);
  }

  OsCode Open(const char* name, TOpenMode mode, FileRef* file) override {
    // Only a regular file is a ledger. Checked before opening, because
    // opening a device or FIFO can itself have effects (or hang), and
    // rewriting a disk through a link with a ledger's name must not happen.
    // (A name given whole, as perstam's is; the files of a tree walked are
    // opened through their directory, with no gap between the look and
    // the open: OpenInDirectory.)
    struct stat st;
    if (Retrying([&] { return stat(name, &st); }) != 0)
      return NameLookupError(name);
    if (!S_ISREG(st.st_mode)) return kOsAccessDenied;

    int fd = Retrying([&] { return open(name, OpenFlags(mode)); });
    if (fd < 0) return LastError();
    // The name may have been swapped between the two looks.
    return TakeOpened(fd, mode, &st, file);
  }

  OsCode Size(FileRef file, uint64_t* size) override {
    int fd = static_cast<int>(file.handle);
    struct stat st;
    if (Retrying([&] { return fstat(fd, &st); }) != 0) return LastError();
    *size = static_cast<uint64_t>(st.st_size);
    return kOsOk;
  }

  OsCode Facts(FileRef file, FileFacts* facts) override {
    int fd = static_cast<int>(file.handle);
    struct stat st;
    if (Retrying([&] { return fstat(fd, &st); }) != 0) return LastError();
    *facts = FactsOf(st);
    return kOsOk;
  }

  OsCode NextData(FileRef file, uint64_t from, uint64_t* start,
                  uint64_t* end) override {
    int fd = static_cast<int>(file.handle);
    // Only asked, never read: the reads go by their own offsets (pread).
    off_t data = lseek(fd, static_cast<off_t>(from), SEEK_DATA);
    if (data < 0) {
      if (errno == ENXIO) {  // no data from `from` on: a hole to the end
        struct stat st;
        if (Retrying([&] { return fstat(fd, &st); }) != 0) return LastError();
        uint64_t size = static_cast<uint64_t>(st.st_size);
        *start = *end = size > from ? size : from;
        return kOsOk;
      }
      if (errno == EINVAL || errno == EOPNOTSUPP) {  // cannot tell
        *start = from;
        *end = UINT64_MAX;
        return kOsOk;
      }
      return LastError();
    }
    off_t hole = lseek(fd, data, SEEK_HOLE);
    *start = static_cast<uint64_t>(data);
    *end = hole < 0 ? UINT64_MAX : static_cast<uint64_t>(hole);
    return kOsOk;
  }

  // A read that meets the end of the file, or a write that stores nothing,
  // ends early: the caller sees the short transfer.
  OsCode ReadAt(FileRef file, uint64_t offset, void* buf, size_t n,
                size_t* done) override {
    int fd = static_cast<int>(file.handle);
    char* p = static_cast<char*>(buf);
    return TransferAll(n, done, [&](size_t at) {
      return pread(fd, p + at, n - at, static_cast<off_t>(offset + at));
    });
  }

  OsCode WriteAt(FileRef file, uint64_t offset, const void* buf, size_t n,
                 size_t* done) override {
    int fd = static_cast<int>(file.handle);
    const char* p = static_cast<const char*>(buf);
    return TransferAll(n, done, [&](size_t at) {
      return pwrite(fd, p + at, n - at, static_cast<off_t>(offset + at));
    });
  }

  OsCode Flush(FileRef file) override {
    int fd = static_cast<int>(file.handle);
    return Retrying([&] { return fsync(fd); }) == 0 ? kOsOk : LastError();
  }

  OsCode CreateNew(const char* name, FileRef* file) override {
    // Its maker's alone, whatever the umask: it may be about to hold a copy
    // of a file its maker could read and others could not. A copy is given
    // its original's rights (CopyRights) once it is whole.
    int fd = Retrying([&] {
      return open(name, O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOCTTY,
                  0600);
    });
    if (fd < 0) return MapErrno(errno, ErrnoCall::NewFile);
    // Shared with no one, as an open under Sharing::None is. Should another
    // program have locked the new file already, it stays, empty: it is not
    // ours alone to remove.
    return LockOrClose(fd, LOCK_EX, file);
  }

  OsCode CopyRights(FileRef from, FileRef to) override {
    struct stat st;
    int source = static_cast<int>(from.handle);
    int copy = static_cast<int>(to.handle);
    if (fstat(source, &st) != 0) return LastError();
    // The owner first: a change of owner would clear bits set before it.
    // Only root may give a file away (or to a group its maker is not in);
    // a copy that stays its maker's keeps the owner's bits alone, so that
    // it is open to no group or user the original was not.
    mode_t mode = st.st_mode & 0777;
    if (Retrying([&] { return fchown(copy, st.st_uid, st.st_gid); }) != 0) {
      if (errno != EPERM) return LastError();
      mode &= 0700;
    }
    return Retrying([&] { return fchmod(copy, mode); }) == 0 ? kOsOk
                                                             : LastError();
  }

  OsCode SetSize(FileRef file, uint64_t size) override {
    if (size > static_cast<uint64_t>(std::numeric_limits<off_t>::max()))
      return MapErrno(EFBIG);
    int fd = static_cast<int>(file.handle);
    return Retrying([&] { return ftruncate(fd, static_cast<off_t>(size)); }) ==
                   0
               ? kOsOk
               : LastError();
  }

  OsCode MakeDirectory(const char* path) override {
    // Its maker's alone, as a new file is: the directories the repair
    // makes hold copies of other people's files.
    return Retrying([&] { return mkdir(path, 0700); }) == 0
               ? kOsOk
               : MapErrno(errno, ErrnoCall::NewDirectory);
  }

  OsCode LookAtDirectory(const char* path, DirectoryLook* look) override {
    *look = DirectoryLook{};
    struct stat st;
    if (Retrying([&] { return lstat(path, &st); }) != 0)
      return NameLookupError(path);
    look->isLink = S_ISLNK(st.st_mode);
    look->isDirectory = S_ISDIR(st.st_mode);
    look->ownerTrusted = st.st_uid == 0 || st.st_uid == geteuid();
    look->othersMayWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    look->sticky = (st.st_mode & S_ISVTX) != 0;
    return kOsOk;
  }

  OsCode FreeSpace(const char* path, uint64_t* bytes) override {
    struct statvfs vfs;
    if (Retrying([&] { return statvfs(path, &vfs); }) != 0)
      return NameLookupError(path);
    *bytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    return kOsOk;
  }

  OsCode SpaceTaken(const char* path, uint64_t* bytes) override {
    struct stat st;
    if (Retrying([&] { return lstat(path, &st); }) != 0)
      return NameLookupError(path);
    // st_blocks counts 512-byte units, whatever the file system's block.
    *bytes = static_cast<uint64_t>(st.st_blocks) * 512;
    return kOsOk;
  }

  OsCode SpaceTakenIn(DirRef dir, const char* name, uint64_t* bytes) override {
    int at = dir.handle == -1 ? AT_FDCWD : static_cast<int>(dir.handle);
    struct stat st;
    if (Retrying([&] {
          return fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW);
        }) != 0)
      return LastError();
    *bytes = static_cast<uint64_t>(st.st_blocks) * 512;
    return kOsOk;
  }

  OsCode LockPlace(char* out, size_t cap) override {
    return PosixLockPlace(out, cap);
  }
  void KeepLocksIn(const char* path) override { PosixKeepLocksIn(path); }
  OsCode TakeLock(const char* path, FileRef* file) override {
    return PosixTakeLock(path, file);
  }
  OsCode LockDirectory(const char* path, bool exclusive,
                       FileRef* lock) override {
    return PosixLockDirectory(path, exclusive, lock);
  }

  uint64_t ProcessId() override { return static_cast<uint64_t>(getpid()); }

  OsCode RandomBytes(void* out, size_t n) override {
    auto* bytes = static_cast<unsigned char*>(out);
    while (n > 0) {
      ssize_t got = Retrying([&] { return getrandom(bytes, n, 0); });
      if (got < 0) return LastError();
      bytes += got;
      n -= static_cast<size_t>(got);
    }
    return kOsOk;
  }

  OsCode FlushDirectory(const char* path) override {
    int fd = Retrying([&] {
      return open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    });
    if (fd < 0) return NameLookupError(path);
    OsCode code = kOsOk;
    // A file system that cannot sync a directory by itself (some network
    // and FUSE ones) says EINVAL: it offers nothing more to do.
    if (Retrying([&] { return fsync(fd); }) != 0 && errno != EINVAL)
      code = LastError();
    close(fd);
    return code;
  }

  OsCode FullPath(const char* name, char* out, size_t cap) override {
    out[0] = '\0';
    if (name[0] == '\0') return kOsFileNotFound;
    std::string whole;
    if (name[0] != '/') {
      static char here[PATH_MAX];
      if (!getcwd(here, sizeof here)) return LastError();
      whole = here;
      whole += '/';
    }
    whole += name;
    // The part found on the disk, links resolved ("" for the root), and the
    // part past it, as written; each component in them is "/name".
    static char resolved[PATH_MAX];
    // A name that is there whole is resolved in one go: component by
    // component, each resolved afresh, costs the square of its depth.
    if (whole.size() < sizeof resolved && realpath(whole.c_str(), resolved)) {
      size_t length = std::strlen(resolved);
      if (length > cap) return kOsFilenameTooLong;
      CopyCut(resolved, length, out, cap);
      return kOsOk;
    }
    std::string found;
    std::string rest;
    for (size_t at = 0; at < whole.size();) {
      size_t end = whole.find('/', at);
      if (end == std::string::npos) end = whole.size();
      std::string component = whole.substr(at, end - at);
      at = end + 1;
      if (component.empty() || component == ".") continue;
      if (component == "..") {
        // The found part has no links left in it, so its parent is what
        // stands before its last separator; the root is its own parent.
        std::string& from = rest.empty() ? found : rest;
        if (!from.empty()) from.erase(from.rfind('/'));
        continue;
      }
      if (!rest.empty()) {
        rest += '/' + component;
        continue;
      }
      std::string candidate = found + '/' + component;
      if (candidate.size() >= sizeof resolved) return kOsFilenameTooLong;
      if (realpath(candidate.c_str(), resolved)) {
        found = std::strcmp(resolved, "/") == 0 ? "" : resolved;
      } else if (errno == ENOENT || errno == ENOTDIR) {
        rest = '/' + component;  // nothing of that name, or no directory
      } else {
        return LastError();
      }
    }
    std::string full = found + rest;
    const char* text = full.empty() ? "/" : full.c_str();
    size_t length = full.empty() ? 1 : full.size();
    if (length > cap) return kOsFilenameTooLong;
    CopyCut(text, length, out, cap);
    return kOsOk;
  }

  OsCode Close(FileRef file) override {
    // Not while a program is being started from another thread: its
    // child holds a copy of every descriptor until it starts the program,
    // and with it the file's lock, which would outlive our close and keep
    // the next open of the file out (a copy read back, say).
    Starts().BeginClose();
    // After EINTR the descriptor is gone all the same: not a failure.
    int rc = close(static_cast<int>(file.handle));
    int error = errno;
    Starts().EndClose();
    if (rc != 0 && error != EINTR) return MapErrno(error);
    return kOsOk;
  }

  OsCode Unlock(FileRef file) override {
    // Asked of the server at once, where a close leaves it for later.
    if (Retrying([&] {
          return flock(static_cast<int>(file.handle), LOCK_UN);
        }) != 0)
      return LastError();
    return kOsOk;
  }

  OsCode ConsoleWrite(ConsoleText kind, const char* bytes, size_t n,
                      size_t* shown) override {
    // Progress goes to standard error, everything else to standard output.
    int fd = kind == ConsoleText::Progress ? STDERR_FILENO : STDOUT_FILENO;
    bool ownText =
        kind == ConsoleText::Program || kind == ConsoleText::Progress;
    return WriteText(fd, ownText, bytes, n, shown);
  }

  // Console text into `fd`: the program's own text transcoded to the
  // terminal's charset where it is not code page 852, the rest as it is.
  OsCode WriteText(int fd, bool ownText, const char* bytes, size_t n,
                   size_t* shown) {
    if (!ownText || converter_ == reinterpret_cast<iconv_t>(-1))
      return WriteAll(fd, bytes, n, shown);
    // Transcode through a fixed buffer; CP852 to any charset grows a byte to
    // at most a few. Large enough that a long listing goes out in few
    // writes.
    static char out[16 * 1024];
    *shown = 0;
    char* in = const_cast<char*>(bytes);
    size_t inLeft = n;
    while (inLeft > 0) {
      const char* piece = in;
      char* o = out;
      size_t outLeft = sizeof out;
      while (inLeft > 0 &&
             !TranscodeSome(converter_, &in, &inLeft, &o, &outLeft)) {
      }
      size_t put;
      OsCode code = WriteAll(fd, out, static_cast<size_t>(o - out), &put);
      if (code != kOsOk) {
        *shown += CharactersWithin(piece, static_cast<size_t>(in - piece), put);
        return code;
      }
      *shown += static_cast<size_t>(in - piece);
    }
    return kOsOk;
  }

  bool ConsoleIsLive() override {
    struct stat st;
    if (fstat(STDOUT_FILENO, &st) != 0) return true;
    return isatty(STDOUT_FILENO) || S_ISFIFO(st.st_mode) ||
           S_ISSOCK(st.st_mode);
  }

  bool OutputIsTerminal() override { return isatty(STDOUT_FILENO) == 1; }

  bool InputIsTerminal() override { return isatty(STDIN_FILENO) == 1; }

  OsCode ReadInputLine(char* out, size_t cap, size_t* n,
                       bool* ended) override {
    return ReadLine(false, out, cap, n, ended);
  }

  // The question goes where the person sees it: standard output when that
  // is the terminal, else the terminal itself, so that it never lands in
  // the file standard output was sent to while the program waits there.
  OsCode AskAtTerminal(const char* question, size_t length, char* out,
                       size_t cap, size_t* n, bool* ended) override {
    *n = 0;
    *ended = false;
    out[0] = '\0';
    int shownOn = STDOUT_FILENO;
    if (isatty(STDOUT_FILENO) != 1) {
      if (OsCode code = OpenTerminal()) return code;
      shownOn = terminal_;
    }
    size_t shown;
    OsCode code = WriteText(shownOn, true, question, length, &shown);
    if (code == kOsOk) code = ReadLine(true, out, cap, n, ended);
    // No Enter ended the line the question stands on (the input's end, a
    // Ctrl+C): the program's next words start a line of their own.
    if (code == kOsOk && (*ended || Interrupted()))
      code = WriteText(shownOn, true, "\r\n", 2, &shown);
    return code;
  }

  // The terminal, opened once and kept: the write guard, once in force,
  // would refuse to open it for writing as any other file outside the
  // trees.
  OsCode OpenTerminal() {
    if (terminal_ >= 0) return kOsOk;
    terminal_ = Retrying(
        [] { return open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC); });
    return terminal_ < 0 ? LastError() : kOsOk;
  }
  int terminal_ = -1;

  // Waits until standard input can be read, or, when `interruptible`, a
  // Ctrl+C is noted: true for the input. SIGINT is let in only within the
  // wait itself, so that one coming just before it still ends it.
  bool AwaitInput(bool interruptible) {
    sigset_t blocked, before;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    // sigprocmask fails only for a bad argument, never these.
    if (interruptible) (void)sigprocmask(SIG_BLOCK, &blocked, &before);
    bool input = false;
    for (;;) {
      if (interruptible && Interrupted()) break;
      pollfd ready{STDIN_FILENO, POLLIN, 0};
      int got = interruptible ? ppoll(&ready, 1, nullptr, &before)
                              : poll(&ready, 1, -1);
      if (got > 0) {
        input = true;
        break;
      }
      if (got < 0 && errno != EINTR) {
        input = true;  // the read that follows tells what is wrong
        break;
      }
    }
    if (interruptible) (void)sigprocmask(SIG_SETMASK, &before, nullptr);
    return input;
  }

  OsCode ReadLine(bool interruptible, char* out, size_t cap, size_t* n,
                  bool* ended) {
    *n = 0;
    *ended = false;
    out[0] = '\0';
    // One byte a read, so that nothing past the line is taken from whoever
    // reads the input next. A line longer than the buffer is cut.
    static char line[4096];
    size_t length = 0;
    bool cut = false;
    bool any = false;
    for (;;) {
      char c;
      if (interruptible && !AwaitInput(true)) return kOsOk;
      ssize_t got = Retrying([&] { return read(STDIN_FILENO, &c, 1); });
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // An input left non-blocking by whoever started us: wait for the
        // answer, as a blocking one would.
        pollfd ready{STDIN_FILENO, POLLIN, 0};
        if (poll(&ready, 1, -1) < 0 && errno != EINTR) return LastError();
        continue;
      }
      if (got < 0) return LastError();
      if (got == 0) {
        if (!any) {
          *ended = true;
          return kOsOk;
        }
        break;  // a last line without its line end
      }
      any = true;
      if (c == '\n') break;
      if (length < sizeof line) {
        line[length++] = c;
      } else {
        cut = true;
      }
    }
    if (!cut && length > 0 && line[length - 1] == '\r') --length;
    if (inputConverter_ == reinterpret_cast<iconv_t>(-1)) {
      *n = CopyCut(line, length, out, cap);
      return kOsOk;
    }
    iconv(inputConverter_, nullptr, nullptr, nullptr, nullptr);
    char* in = line;
    size_t inLeft = length;
    char* o = out;
    size_t outLeft = cap;
    while (inLeft > 0 &&
           !TranscodeSome(inputConverter_, &in, &inLeft, &o, &outLeft)) {
    }
    *n = static_cast<size_t>(o - out);
    out[*n] = '\0';
    return kOsOk;
  }

  OsCode OpenDirectory(const char* path, DirRef* dir) override {
    int fd = Retrying([&] {
      return open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    });
    if (fd < 0) return LastError();
    dir->handle = fd;
    return kOsOk;
  }

  // The raw listing, a buffer of it per call: the stream functions would
  // look at the directory's attributes first, one more call each (a round
  // trip on a share).
  OsCode ReadDirectory(DirRef dir,
                       bool (*visit)(const char*, EntryKind, void*),
                       void* ctx) override {
    int fd = static_cast<int>(dir.handle);
    alignas(dirent64) char buffer[32 * 1024];
    for (;;) {
      ssize_t got =
          Retrying([&] { return getdents64(fd, buffer, sizeof buffer); });
      if (got < 0) return LastError();
      if (got == 0) return kOsOk;
      for (ssize_t at = 0; at < got;) {
        const auto* e = reinterpret_cast<const dirent64*>(buffer + at);
        at += e->d_reclen;
        const char* name = e->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
          continue;
        if (!visit(name, KindOf(fd, name, e->d_type), ctx)) return kOsOk;
      }
    }
  }

  OsCode OpenInDirectory(DirRef dir, const char* name, TOpenMode mode,
                         FileRef* file, FileFacts* facts) override {
    // Never through a link: the listing said a file, and a link put in its
    // place since must not lead the open elsewhere (a device, say).
    struct stat st;
    int fd = -1;
    if (OsCode code = OpenRegularAt(static_cast<int>(dir.handle), name,
                                    OpenFlags(mode), &st, &fd))
      return code == kLookupFailed ? LastError() : code;
    if (OsCode code = TakeOpened(fd, mode, &st, file)) return code;
    *facts = FactsOf(st);
    return kOsOk;
  }

  OsCode OpenSubdirectory(DirRef parent, const char* name,
                          DirRef* dir) override {
    int up = static_cast<int>(parent.handle);
    int fd = Retrying([&] {
      return openat(up, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    });
    if (fd < 0) {
      // A link says "not a directory" to an open that must not follow it:
      // it is refused as a link all the same.
      struct stat st;
      if (errno == ENOTDIR &&
          fstatat(up, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(st.st_mode))
        return kOsLinkRefused;
      return LastError();
    }
    dir->handle = fd;
    return kOsOk;
  }

  OsCode CloseDirectory(DirRef dir) override {
    if (close(static_cast<int>(dir.handle)) != 0 && errno != EINTR)
      return LastError();
    return kOsOk;
  }

  OsCode MakeSubdirectory(DirRef parent, const char* name) override {
    int up = static_cast<int>(parent.handle);
    // Its maker's alone, as MakeDirectory's; mkdirat never follows a link
    // under the name: it is taken, whatever it leads to.
    return Retrying([&] { return mkdirat(up, name, 0700); }) == 0
               ? kOsOk
               : MapErrno(errno, ErrnoCall::NewDirectory);
  }

  OsCode CreateInDirectory(DirRef dir, const char* name,
                           FileRef* file) override {
    int at = static_cast<int>(dir.handle);
    // As CreateNew: its maker's alone until CopyRights, and with O_EXCL
    // a link under the name is a name taken, never followed.
    int fd = Retrying([&] {
      return openat(at, name,
                    O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOCTTY |
                        O_NOFOLLOW,
                    0600);
    });
    if (fd < 0) return MapErrno(errno, ErrnoCall::NewFile);
    return LockOrClose(fd, LOCK_EX, file);
  }

  OsCode FlushOpenDirectory(DirRef dir) override {
    int fd = static_cast<int>(dir.handle);
    // As FlushDirectory: EINVAL is a file system with nothing more to do.
    if (Retrying([&] { return fsync(fd); }) != 0 && errno != EINVAL)
      return LastError();
    return kOsOk;
  }

  bool ProgressIsShown() override { return isatty(STDERR_FILENO) == 1; }

  uint64_t Milliseconds() override {
    timespec t;
    if (clock_gettime(CLOCK_MONOTONIC, &t) != 0) return 0;
    return static_cast<uint64_t>(t.tv_sec) * 1000u +
           static_cast<uint64_t>(t.tv_nsec) / 1000000u;
  }

  size_t NameToUtf8(const char* name, size_t n, char* out,
                    size_t cap) override {
    return CopyCut(name, n, out, cap);
  }

  OsCode RunProgram(const char* program, const char* const* arguments,
                    size_t argumentCount, const char* directory,
                    ProgramRun* run) override {
    StartOutput(run);
    int dir = Retrying([&] {
      return open(directory, O_PATH | O_DIRECTORY | O_CLOEXEC);
    });
    if (dir < 0) return MapErrno(errno, ErrnoCall::StartDirectory);
    OsCode code = RunIn(program, arguments, argumentCount, dir, run);
    close(dir);
    return code;
  }

  // The program cannot be given the file's name in the client's directory:
  // anyone who may write there could put a link or another file under it
  // between our look and the program's open. So the name it is given
  // lives in a directory only we can write, made for this one run and
  // entered through its handle, and is a second link to the file we hold
  // open: the program can open nothing else under it. Should the power go
  // meanwhile, the directory stays behind under its prefix, holding a
  // second name of a file that was already there; a walk passes over it.
  OsCode RunProgramOnFile(const char* program, DirRef dir, const char* name,
                          const FileFacts& identity,
                          ProgramRun* run) override {
    StartOutput(run);
    int parent = static_cast<int>(dir.handle);
    // Opened once, as a place only (no lock that would keep the program
    // from opening it as it likes); a link is opened as the link, and is
    // no regular file.
    int fd = Retrying([&] {
      return openat(parent, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    });
    if (fd < 0) return LastError();
    struct stat held;
    if (fstat(fd, &held) != 0) {
      OsCode code = LastError();
      close(fd);
      return code;
    }
    if (!S_ISREG(held.st_mode) || !SameFile(FactsOf(held), identity)) {
      close(fd);
      return kOsLinkRefused;
    }
    OsCode code = RunOnLink(program, parent, name, fd, held, run);
    close(fd);
    return code;
  }

  OsCode MayOpenToWrite(DirRef dir, const char* name) override {
    // The rights and the file system, as open(2) judges them; a write
    // limit of Landlock's does not stand in the way of the question.
    int at = dir.handle == -1 ? AT_FDCWD : static_cast<int>(dir.handle);
    if (Retrying([&] {
          return faccessat(at, name, W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW);
        }) == 0)
      return kOsOk;
    return LastError();
  }

  OsCode MayRunProgramOnFileIn(DirRef dir) override {
    // The account's own rights, as mkdirat will judge them; a read-only
    // file system says so too.
    int fd = static_cast<int>(dir.handle);
    if (MayMakeNamesIn(fd)) return kOsOk;
    if (errno != EACCES && errno != EPERM && errno != EROFS) return kOsOk;
    struct stat folder;
    if (fstat(fd, &folder) == 0 && SpareServes(folder.st_dev)) return kOsOk;
    return kOsAccessDenied;
  }

  void UseSpareRunPlace(DirRef spare) override {
    spare_ = static_cast<int>(spare.handle);
  }

  static bool MayMakeNamesIn(int dir) {
    return Retrying([&] {
             return faccessat(dir, ".", W_OK | X_OK, AT_EACCESS);
           }) == 0;
  }

  // The spare place takes perstam's own directory for a file of the
  // device `device`: it is on the same one, and we may make names there.
  bool SpareServes(dev_t device) const {
    struct stat spare;
    return spare_ != -1 && fstat(spare_, &spare) == 0 &&
           spare.st_dev == device && MayMakeNamesIn(spare_);
  }

  // perstam's own directory, holding a second link to `fd` under `name`.
  OsCode RunOnLink(const char* program, int parent, const char* name, int fd,
                   const struct stat& held, ProgramRun* run) {
    // A name anyone could foresee (our process number, say) anyone who may
    // write the folder could take first, every one of them.
    char own[kOwnRunNameSize];
    auto make = [&](const char* tried) -> OsCode {
      if (Retrying([&] { return mkdirat(parent, tried, 0700); }) == 0)
        return kOsOk;
      return errno == EEXIST ? kOsAlreadyExists
                             : MapErrno(errno, ErrnoCall::NewDirectory);
    };
    OsCode made = MakeOwnRunDirectory(make, own);
    // A folder that takes no name from us: the spare place, on the same
    // file system, takes the directory and the second name instead.
    if (made == kOsAccessDenied && SpareServes(held.st_dev)) {
      parent = spare_;
      made = MakeOwnRunDirectory(make, own);
    }
    if (made != kOsOk) {
      run->noOwnDirectory = true;
      return made;
    }
    int priv = Retrying([&] {
      return openat(parent, own, O_RDONLY | O_DIRECTORY | O_NOFOLLOW |
                                     O_CLOEXEC);
    });
    if (priv < 0) {
      run->noOwnDirectory = true;
      return LastError();
    }
    // What we opened must be what we made: ours, and closed to everyone
    // else. Someone who put a directory of their own under the name
    // since is not ours to remove either.
    struct stat mine;
    if (fstat(priv, &mine) != 0 || !IsOwnRunDirectory(LookOf(mine))) {
      close(priv);
      run->noOwnDirectory = true;
      return kOsAccessDenied;
    }
    OsCode code = LinkOpenFile(fd, priv, name);
    struct stat linked;
    if (code == kOsOk) {
      // The name is ours now and nobody else can change it; it must be
      // the file held.
      if (fstatat(priv, name, &linked, AT_SYMLINK_NOFOLLOW) != 0)
        code = LastError();
      else if (linked.st_dev != held.st_dev || linked.st_ino != held.st_ino)
        code = kOsLinkRefused;
      const char* const arguments[] = {name};
      if (code == kOsOk) code = RunIn(program, arguments, 1, priv, run);
      if (unlinkat(priv, name, 0) != 0 && code == kOsOk) code = LastError();
    }
    // Removed only while it is still the directory made: one put under
    // its name since is left alone (and rmdir would only take it empty).
    struct stat now;
    if (fstatat(parent, own, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_dev == mine.st_dev && now.st_ino == mine.st_ino) {
      if (unlinkat(parent, own, AT_REMOVEDIR) != 0 && code == kOsOk)
        code = LastError();
    }
    close(priv);
    return code;
  }

  // Starts `program` with the arguments in the directory `dir` and waits
  // for it, its output into `run`.
  OsCode RunIn(const char* program, const char* const* arguments,
               size_t argumentCount, int dir, ProgramRun* run) {
    // The child changes directory before it starts the program, so a
    // program named from here is made a path from the root first. Several
    // programs may be started at once, from threads of their own.
    char path[PATH_MAX];
    if (program[0] == '\0') return kOsFileNotFound;
    if (program[0] == '/') {
      if (CopyCut(program, path, sizeof path - 1) != std::strlen(program))
        return kOsFilenameTooLong;
    } else {
      char here[PATH_MAX];
      if (!getcwd(here, sizeof here)) return LastError();
      int n = std::snprintf(path, sizeof path, "%s/%s", here, program);
      if (n < 0 || static_cast<size_t>(n) >= sizeof path)
        return kOsFilenameTooLong;
    }
    std::vector<char*> argv;
    argv.push_back(path);
    for (size_t i = 0; i < argumentCount; ++i)
      argv.push_back(const_cast<char*>(arguments[i]));
    argv.push_back(nullptr);

    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return LastError();
    pid_t child = 0;
    int rc;
    rc = Spawn(&child, path, argv.data(), dir, pipeEnds[1]);
    close(pipeEnds[1]);
    if (rc != 0) {
      close(pipeEnds[0]);
      errno = rc;
      return NameLookupError(path);
    }
    // Read to the end, which comes when the program (and whatever it left
    // running with its output) has closed it. A failed read closes our end,
    // so that a child still writing fails rather than waits for ever.
    OsCode code = kOsOk;
    char piece[4096];
    for (;;) {
      ssize_t got = Retrying([&] {
        return read(pipeEnds[0], piece, sizeof piece);
      });
      if (got <= 0) {
        if (got < 0) code = LastError();
        break;
      }
      KeepOutput(run, piece, static_cast<size_t>(got));
    }
    close(pipeEnds[0]);
    int status = 0;
    if (Retrying([&] { return waitpid(child, &status, 0); }) < 0)
      return LastError();
    if (WIFSIGNALED(status)) {
      run->signal = WTERMSIG(status);
      run->exitCode = 128u + static_cast<uint32_t>(run->signal);
    } else {
      run->exitCode = static_cast<uint32_t>(WEXITSTATUS(status));
    }
    EndOutput(run);
    return code;
  }

  bool LimitWrites(const char* const* paths, size_t count) override {
    // A question may still be asked on the terminal: it is opened before
    // the guard shuts it with the rest (none to open: none to ask on).
    if (isatty(STDOUT_FILENO) != 1) (void)OpenTerminal();
    return LimitWritesWithLandlock(paths, count);
  }

  bool LimitMetadata() override { return LimitMetadataWithSeccomp(); }

  void CatchInterrupt() override {
    struct sigaction action {};
    action.sa_handler = NoteInterrupt;
    sigemptyset(&action.sa_mask);
    // Calls under way go on where they were: the program looks at the
    // flag when it is ready to.
    action.sa_flags = SA_RESTART;
    (void)sigaction(SIGINT, &action, nullptr);  // only EINVAL, never here
  }

  bool Interrupted() override {
    return interrupted_.load(std::memory_order_relaxed) != 0;
  }

  void Exit(int code) override { std::exit(code); }

 private:
  // Set by the handler, read by any thread (files in flight look at it):
  // a lock-free atomic is both safe in a handler and between threads.
  static inline std::atomic<int> interrupted_{0};
  static_assert(std::atomic<int>::is_always_lock_free);
  static void NoteInterrupt(int) {
    interrupted_.store(1, std::memory_order_relaxed);
  }

  static int OpenFlags(TOpenMode mode) {
    int flags = O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
    switch (mode.access) {
      case Access::Read: flags |= O_RDONLY; break;
      case Access::Write: flags |= O_WRONLY; break;
      case Access::ReadWrite: flags |= O_RDWR; break;
    }
    return flags;
  }

  // OpenRegularAt's answer when the name could not be looked up at all,
  // errno telling why; never an OsCode of its own.
  static constexpr OsCode kLookupFailed = ~OsCode{0};

  // What the handle `fd` holds, its kind and identity, as the system
  // knows them already, asking no one (on a share, no round trip): no file
  // changes its kind or identity while it lives, and the name's look-up
  // that gave the handle has just told them. The rest of `st` may be as
  // old as that look-up. Where the system cannot answer so, a look of its
  // own.
  static int KindAndIdentity(int fd, struct stat* st) {
    struct statx known;
    int asked = Retrying([&] {
      return statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC,
                   STATX_TYPE | STATX_INO, &known);
    });
    if (asked != 0 && errno != ENOSYS && errno != EINVAL && errno != EPERM)
      return asked;  // a failure of its own, not a call the system lacks
    if (asked == 0 && (known.stx_mask & (STATX_TYPE | STATX_INO)) ==
                          (STATX_TYPE | STATX_INO)) {
      *st = {};
      st->st_mode = known.stx_mode;
      st->st_ino = known.stx_ino;
      st->st_dev = makedev(known.stx_dev_major, known.stx_dev_minor);
      st->st_nlink = known.stx_nlink;
      st->st_size = static_cast<off_t>(known.stx_size);
      st->st_blocks = static_cast<blkcnt_t>(known.stx_blocks);
      return 0;
    }
    return Retrying([&] { return fstat(fd, st); });
  }

  // Opens the regular file `name` of directory `dir` with `flags`, and
  // nothing else. What the name holds is
  // first taken without being opened (O_PATH: no device's open runs, no
  // FIFO blocks), looked at, and only a regular file is then opened,
  // through that very handle, so that a swap of the name between the look
  // and the open leads nowhere else. A link is never followed: one met
  // is 1921, anything else but a regular file 5. `st` tells what was
  // looked at: its kind and identity (the caller asks the open file for
  // the rest).
  static OsCode OpenRegularAt(int dir, const char* name, int flags,
                              struct stat* st, int* out) {
    int look = Retrying([&] {
      return openat(dir, name, O_PATH | O_CLOEXEC | O_NOFOLLOW);
    });
    if (look < 0) return kLookupFailed;
    OsCode code = kOsOk;
    if (KindAndIdentity(look, st) != 0) {
      code = LastError();
    } else if (S_ISLNK(st->st_mode)) {
      code = kOsLinkRefused;
    } else if (!S_ISREG(st->st_mode)) {
      code = kOsAccessDenied;
    }
    if (code) {
      close(look);
      return code;
    }
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", look);
    int fd = Retrying([&] { return open(self, flags); });
    if (fd < 0 && errno == ENOENT) {
      // No /proc: the name opened again, held to be the file looked at
      // (flags hold O_NONBLOCK: a FIFO swapped in meanwhile cannot hang
      // the open).
      fd = Retrying([&] { return openat(dir, name, flags | O_NOFOLLOW); });
      struct stat now;
      if (fd >= 0 &&
          (fstat(fd, &now) != 0 || !SameFile(FactsOf(now), FactsOf(*st)))) {
        close(fd);
        close(look);
        return kOsAccessDenied;
      }
    }
    int error = errno;
    close(look);
    if (fd < 0) {
      errno = error;
      return LastError();
    }
    *out = fd;
    return kOsOk;
  }

  // Keeps `fd`, just opened under `mode`, when it is a regular file and
  // takes the lock its sharing asks for; else closes it. `st` tells what
  // it is.
  static OsCode TakeOpened(int fd, TOpenMode mode, struct stat* st,
                           FileRef* file) {
    if (Retrying([&] { return fstat(fd, st); }) != 0 ||
        !S_ISREG(st->st_mode)) {
      OsCode code = S_ISREG(st->st_mode) ? LastError() : kOsAccessDenied;
      close(fd);
      return code;
    }
    // Sharing is advisory here: other runs of this program (and anything
    // else using flock) honour it.
    return LockOrClose(fd, mode.sharing == Sharing::All ? LOCK_SH : LOCK_EX,
                       file);
  }

  // Makes `name` in directory `dir` a second link to the open file `fd`:
  // through the descriptor itself where we may (AT_EMPTY_PATH needs root's
  // right to look at any file), else through its entry in /proc.
  static OsCode LinkOpenFile(int fd, int dir, const char* name) {
    if (Retrying([&] { return linkat(fd, "", dir, name, AT_EMPTY_PATH); }) ==
        0)
      return kOsOk;
    if (errno != ENOENT && errno != EPERM && errno != EACCES)
      return MapErrno(errno, ErrnoCall::NewFile);
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (Retrying([&] {
          return linkat(AT_FDCWD, self, dir, name, AT_SYMLINK_FOLLOW);
        }) == 0)
      return kOsOk;
    return MapErrno(errno, ErrnoCall::NewFile);
  }

  static NameLook LookOf(const struct stat& st) {
    NameLook look;
    look.isLink = S_ISLNK(st.st_mode);
    look.isDirectory = S_ISDIR(st.st_mode);
    look.isFile = S_ISREG(st.st_mode);
    look.ownedByUser = st.st_uid == geteuid();
    look.permissions = static_cast<uint32_t>(st.st_mode & 07777);
    look.facts = FactsOf(st);
    return look;
  }

  OsCode LookInDirectory(DirRef dir, const char* name,
                         NameLook* look) override {
    *look = NameLook{};
    struct stat st;
    if (Retrying([&] {
          return fstatat(static_cast<int>(dir.handle), name, &st,
                         AT_SYMLINK_NOFOLLOW);
        }) != 0)
      return LastError();
    *look = LookOf(st);
    return kOsOk;
  }

  OsCode LookAtOpenDirectory(DirRef dir, NameLook* look) override {
    *look = NameLook{};
    struct stat st;
    if (Retrying([&] { return fstat(static_cast<int>(dir.handle), &st); }) !=
        0)
      return LastError();
    *look = LookOf(st);
    return kOsOk;
  }

  // Looked at again just before: between the look and the removal only
  // someone who may write `dir` could change the name, and rmdir takes
  // no directory that holds anything.
  OsCode RemoveInDirectory(DirRef dir, const char* name, bool directory,
                           const FileFacts& identity) override {
    int fd = static_cast<int>(dir.handle);
    struct stat st;
    if (Retrying([&] {
          return fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW);
        }) != 0)
      return LastError();
    if (S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode) != directory ||
        !SameFile(FactsOf(st), identity))
      return kOsLinkRefused;
    if (Retrying([&] {
          return unlinkat(fd, name, directory ? AT_REMOVEDIR : 0);
        }) != 0)
      return LastError();
    return kOsOk;
  }

  static FileFacts FactsOf(const struct stat& st) {
    FileFacts facts;
    facts.size = static_cast<uint64_t>(st.st_size);
    facts.volume = static_cast<uint64_t>(st.st_dev);
    facts.index = static_cast<uint64_t>(st.st_ino);
    facts.links = static_cast<uint32_t>(st.st_nlink);
    // st_blocks counts 512-byte units, whatever the file system's block.
    facts.taken = static_cast<uint64_t>(st.st_blocks) * 512;
    return facts;
  }

  // What a listing holds under `name`: the kind the listing gives, or,
  // for a link or where the file system does not tell, a look at it.
  static EntryKind KindOf(int dir, const char* name, unsigned char type) {
    if (type == DT_DIR) return EntryKind::Directory;
    if (type == DT_REG) return EntryKind::File;
    if (type != DT_LNK && type != DT_UNKNOWN) return EntryKind::Other;
    struct stat st;
    if (Retrying([&] {
          return fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW);
        }) != 0)
      return EntryKind::Other;
    bool link = S_ISLNK(st.st_mode);
    // A broken or looping link is Other; opening it tells why.
    if (link && Retrying([&] { return fstatat(dir, name, &st, 0); }) != 0)
      return EntryKind::Other;
    if (S_ISDIR(st.st_mode))
      return link ? EntryKind::LinkedDirectory : EntryKind::Directory;
    if (S_ISREG(st.st_mode))
      return link ? EntryKind::LinkedFile : EntryKind::File;
    return EntryKind::Other;
  }

  // Starts the program in the directory `dir`, its standard output and
  // standard error on `output`, its input the null device, no other
  // descriptor open, and every signal as a new process has it (we ignore
  // some). Returns 0, or the error that kept it from starting.
  static int Spawn(pid_t* child, const char* path, char* const* argv,
                   int dir, int output) {
    struct Call {
      pid_t* child;
      const char* path;
      char* const* argv;
      int dir;
      int output;
    } call{child, path, argv, dir, output};
    return SpawnAsLimited(
        [](void* ctx) {
          auto* c = static_cast<Call*>(ctx);
          return SpawnHere(c->child, c->path, c->argv, c->dir, c->output);
        },
        &call);
  }

  // Spawn, on the calling thread.
  static int SpawnHere(pid_t* child, const char* path, char* const* argv,
                       int dir, int output) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (int rc = posix_spawn_file_actions_init(&actions)) return rc;
    if (int rc = posix_spawnattr_init(&attributes)) {
      posix_spawn_file_actions_destroy(&actions);
      return rc;
    }
    // Every signal as the system has it by default, but SIGINT blocked: a
    // Ctrl+C at the terminal reaches the whole process group, and the
    // program (perstam) is to finish its file whatever comes. It waits,
    // blocked, until the program ignores it as perstam does at its start.
    sigset_t all, blocked;
    sigfillset(&all);
    sigdelset(&all, SIGINT);
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    int rc = posix_spawn_file_actions_addfchdir_np(&actions, dir);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions, output, 1);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions, output, 2);
    if (rc == 0)
      rc = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null",
                                            O_RDONLY, 0);
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (rc == 0)
      rc = posix_spawnattr_setflags(&attributes,
                                    POSIX_SPAWN_SETSIGDEF |
                                        POSIX_SPAWN_SETSIGMASK);
    if (rc == 0) rc = posix_spawnattr_setsigdefault(&attributes, &all);
    if (rc == 0) rc = posix_spawnattr_setsigmask(&attributes, &blocked);
    if (rc == 0) {
      // The child has started the program when posix_spawn returns: the
      // descriptors it held of ours are closed again.
      Starts().BeginStart();
      rc = posix_spawn(child, path, &actions, &attributes, argv, environ);
      Starts().EndStart();
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return rc;
  }

  // The programs starting and the files being closed meanwhile (see
  // Close): never both at once. Starts go on beside each other (a child
  // holds a copy of another's descriptors only until it starts its
  // program, which holds none of ours), and so do closes; a start waits
  // only for the closes under way when it asks, and the closes that come
  // after wait for it. (A lock that let each close in while others were
  // under way kept a start waiting for as long as files in flight were
  // being closed one after another, on a share; and a child's copies of
  // the files open on a share are each flushed there as it starts its
  // program, a round trip apiece, which starts one at a time added up.)
  class StartGate {
   public:
    void BeginClose() {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return starts_ == 0; });
      ++closing_;
    }
    void EndClose() {
      std::lock_guard<std::mutex> lock(mutex_);
      if (--closing_ == 0 && starts_ > 0) changed_.notify_all();
    }
    void BeginStart() {
      std::unique_lock<std::mutex> lock(mutex_);
      ++starts_;
      changed_.wait(lock, [&] { return closing_ == 0; });
    }
    void EndStart() {
      std::lock_guard<std::mutex> lock(mutex_);
      if (--starts_ == 0) changed_.notify_all();
    }

   private:
    std::mutex mutex_;
    std::condition_variable changed_;
    size_t closing_ = 0;
    size_t starts_ = 0;  // asked for, those starting included
  };
  static StartGate& Starts() {
    static StartGate gate;
    return gate;
  }

  static OsCode WriteAll(int fd, const char* p, size_t n, size_t* done) {
    OsCode code = TransferAll(n, done, [&](size_t at) {
      for (;;) {
        ssize_t put = write(fd, p + at, n - at);
        if (put >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return put;
        // A standard output left non-blocking by whoever started us is only
        // full for the moment: wait for room, as a blocking one would,
        // rather than abandon the file half converted.
        pollfd ready{fd, POLLOUT, 0};
        if (poll(&ready, 1, -1) < 0 && errno != EINTR) return put;
      }
    });
    if (code != kOsOk) return code;
    return *done == n ? kOsOk : kOsDeviceFailure;  // a write that took nothing
  }

  // How many of the n characters at `text` went out whole when `put` bytes
  // of their converted form did: converted again one at a time, which only
  // a failed write needs.
  size_t CharactersWithin(const char* text, size_t n, size_t put) {
    size_t end = 0;
    for (size_t i = 0; i < n; ++i) {
      char one[16];
      char* in = const_cast<char*>(text + i);
      size_t inLeft = 1;
      char* o = one;
      size_t outLeft = sizeof one;
      if (iconv(converter_, &in, &inLeft, &o, &outLeft) ==
          static_cast<size_t>(-1))
        o = one + 1;  // shown as "?"
      end += static_cast<size_t>(o - one);
      if (end > put) return i;
    }
    return n;
  }

  // Started with standard output closed, the data file would be opened as
  // descriptor 1 and the console text written into the ledger. A closed
  // standard descriptor is therefore filled with one that refuses writing,
  // so console output fails and is reported as it would be without a console.
  static void OccupyStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
      if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
      // Lands on the lowest free descriptor, which is this one. The root
      // directory stands in where /dev/null is missing (a bare chroot).
      int got = open("/dev/null", O_RDONLY | O_NOCTTY);
      if (got < 0) got = open("/", O_RDONLY | O_DIRECTORY);
      if (got >= 0 && got != fd) close(got);
    }
  }

  static const char* SelfPath() {
    static char path[4096];
    static bool known = false;
    if (!known) {
      ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
      path[n > 0 ? n : 0] = '\0';
      known = true;
    }
    return path;
  }

  // Code page 852 bytes go out as they are under the C locale or a CP852
  // one; under any other charset they are converted so Polish letters read
  // right on the terminal and in a redirected log. What is typed in comes
  // in the same charset and is converted back.
  void ChooseConsoleEncoding() {
    for (iconv_t* c : {&converter_, &inputConverter_}) {
      if (*c != reinterpret_cast<iconv_t>(-1)) iconv_close(*c);
      *c = reinterpret_cast<iconv_t>(-1);
    }
    if (!std::setlocale(LC_CTYPE, "")) return;
    const char* codeset = nl_langinfo(CODESET);
    if (!codeset || !*codeset || std::strcmp(codeset, "ANSI_X3.4-1968") == 0 ||
        std::strcmp(codeset, "CP852") == 0 ||
        std::strcmp(codeset, "IBM852") == 0)
      return;
    static char target[64];
    std::snprintf(target, sizeof target, "%s//TRANSLIT", codeset);
    converter_ = iconv_open(target, "CP852");
    inputConverter_ = iconv_open("CP852//TRANSLIT", codeset);
  }

  int argc_ = 0;
  char** argv_ = nullptr;
  int spare_ = -1;  // see UseSpareRunPlace
  iconv_t converter_ = reinterpret_cast<iconv_t>(-1);
  iconv_t inputConverter_ = reinterpret_cast<iconv_t>(-1);
};

}  // namespace

Platform& NativePlatform() {
  static PosixPlatform platform;
  return platform;
}
