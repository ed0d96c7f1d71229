// Every operating-system service the program uses goes through this one
// interface, so that the Linux and Windows builds share all their logic and
// tests can put a fake behind it that fails any chosen call.
//
// Error codes are the original platform's numbers (2 = file not found,
// 5 = access denied, 32 = sharing violation, ...): each implementation maps
// its native errors to them in one place, so both builds report alike.
// 0 means success.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/open_mode.h"
#include "platform/program_run.h"

using OsCode = int;

inline constexpr OsCode kOsOk = 0;
inline constexpr OsCode kOsFileNotFound = 2;
inline constexpr OsCode kOsPathNotFound = 3;
inline constexpr OsCode kOsTooManyOpenFiles = 4;
inline constexpr OsCode kOsAccessDenied = 5;
inline constexpr OsCode kOsWriteProtect = 19;  // a read-only medium or mount
inline constexpr OsCode kOsDeviceFailure = 31;  // a device not functioning
inline constexpr OsCode kOsSharingViolation = 32;
inline constexpr OsCode kOsHandleDiskFull = 39;  // a full disk, as some calls say it
inline constexpr OsCode kOsFileExists = 80;  // a new file's name is taken
inline constexpr OsCode kOsDiskFull = 112;
inline constexpr OsCode kOsAlreadyExists = 183;  // a new directory's name
inline constexpr OsCode kOsFilenameTooLong = 206;
// A directory to start a program in that is missing or is not one.
inline constexpr OsCode kOsBadDirectory = 267;
// Refused: a name opened "never through a link" that is one, or that now
// leads to another file than the one opened before.
inline constexpr OsCode kOsLinkRefused = 1921;

// What a link to the file a program runs on is made in, beside the file
// (see RunProgramOnFile): a power cut can leave one behind, which a walk
// passes over.
inline constexpr char kPrivateRunPrefix[] = ".kprnapraw-perstam-";

// The separator between the names in a path.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

struct LocalDate {
  uint16_t year;
  uint8_t month;    // 1..12
  uint8_t day;      // 1..31
  uint8_t weekDay;  // 0 = Sunday .. 6 = Saturday
};

// The local time to the second.
struct LocalTime {
  LocalDate date;
  uint8_t hour;    // 0..23
  uint8_t minute;  // 0..59
  uint8_t second;  // 0..59 (60 at a leap second)
};

struct FileRef {
  intptr_t handle = -1;
};

// An open directory: its listing, and the files in it opened by name
// without the whole path looked up again.
struct DirRef {
  intptr_t handle = -1;
};

// How a piece of console output is to be treated.
enum class ConsoleText {
  Program,  // the program's own text, code page 852
  Name,     // a name as the system handed it to us (already in its charset)
  Report,   // the failure report: these bytes, in one write, untranslated
  Utf8,     // UTF-8 text (a JSON document): as it is, or as characters on
            // a console
  Progress, // the program's own text (code page 852) for standard error, a
            // progress line redrawn in place; written only where
            // ProgressIsShown
};

// What a directory listing holds under a name. A link is told apart by
// what it leads to, so that a walk can pass over it: a link back up would
// make a walk endless, and one to a file would show that file twice. A
// broken link, a device, a FIFO or a socket is Other.
enum class EntryKind { File, Directory, LinkedDirectory, LinkedFile, Other };

// What an open file is: its size, and which file it is on its volume, so
// that one reached under two names (hard links) is told as one.
struct FileFacts {
  uint64_t size = 0;
  uint64_t volume = 0;  // the device, or the volume's serial number
  uint64_t index = 0;   // the inode, or the file index
  uint32_t links = 1;   // names the file has
  // The bytes its blocks take on the disk (its holes take none); 0 where
  // the system does not tell. A file system may count blocks beside the
  // data (its own maps, room kept past the end) or fewer (compressed).
  uint64_t taken = 0;
};
// Whether two looks saw the same file: its volume and its index, whatever
// its size or names now.
inline bool SameFile(const FileFacts& a, const FileFacts& b) {
  return a.volume == b.volume && a.index == b.index;
}

// What a directory is, for whether anyone but root and the running user
// could have made or swapped a name in it.
struct DirectoryLook {
  bool isLink = false;        // the name is a link (or a junction)
  bool isDirectory = false;   // it is a directory (not through a link)
  bool ownerTrusted = false;  // root's or the running user's
  bool othersMayWrite = false;  // its group or everyone may make names in it
  bool sticky = false;  // ... but remove or rename only their own
};

// What a name in an open directory is, the name itself looked at (a link
// is not followed): enough to tell a directory a run of ours made (see
// IsOwnRunDirectory) from one anyone else put there.
struct NameLook {
  bool isLink = false;       // a link (Windows: a reparse point)
  bool isDirectory = false;  // a directory, not through a link
  bool isFile = false;       // a regular file, not through a link
  bool ownedByUser = false;  // the running user's (not merely root's)
  uint32_t permissions = 0;  // the permission bits (Linux: mode & 07777)
  FileFacts facts;           // its volume, index and names
};

// Who may change what a name holds (see GuardOf).
enum class NameGuard {
  Kept,         // root's or this user's, and writable by no one else
  Link,         // a link (Windows: a reparse point)
  Owner,        // another user's
  OthersWrite,  // writable by its group or others; a directory with the
                // sticky bit (as /tmp) is Kept: no one else can rename
                // or remove what is not theirs there
};

// Who may change what a name holds, judged from its look: the one rule
// for a directory or file a program working for root may trust.
NameGuard GuardFrom(const DirectoryLook& look);

// The calls a survey of an office makes (FindEntry, Open, Facts, ReadAt,
// Close and the directory calls) may be made from several threads at once,
// each on its own files; every other call from one thread at a time.
class Platform {
 public:
  virtual ~Platform() = default;

  // The platform's own start-up: console, signals, the argument.
  virtual void Start(int argc, char** argv) = 0;

  // Names in the program's hands (arguments, paths, listings, the current
  // directory) as WTF-8 (see platform/wtf8.h) rather than in the system's
  // code page: where the system's names are characters (Windows), so that a
  // program reaches every name the system can hold, in any script. Set it
  // before Start. Where names are plain bytes (Linux) nothing changes.
  virtual void UseUnicodeNames(bool on) { (void)on; }
  // True when every name the program holds is WTF-8 text, as set above:
  // the bytes of a C1 control character are then never a letter.
  virtual bool NamesAreUnicode() { return false; }

  // How many arguments follow the program's name.
  virtual int ArgumentCount() = 0;
  // Command-line argument `index` (0 = the program as started, 1 = the
  // first argument, ...), at most `cap` bytes of it, NUL-ended (out must
  // hold cap + 1). Returns the bytes stored; an index past the last
  // argument gives "" and 0.
  virtual size_t Argument(int index, char* out, size_t cap) = 0;
  // The running executable's full path, cut to `cap` bytes.
  virtual size_t ExecutablePath(char* out, size_t cap) = 0;
  // The executable's file name without its directory, cut to `cap` bytes.
  virtual size_t ModuleName(char* out, size_t cap) = 0;
  // A code address as an offset from the executable's load address.
  virtual uintptr_t CodeOffset(const void* address) = 0;
  // The current directory, cut to `cap` bytes.
  virtual size_t CurrentDirectory(char* out, size_t cap) = 0;
  // Calls visit("NAME=value") for each environment entry in order until it
  // returns false.
  virtual void ForEachEnv(bool (*visit)(const char* entry, void* ctx),
                          void* ctx) = 0;
  // Directory-entry lookup: the last component may hold * and ?; the first
  // entry found decides. Volume labels never count.
  virtual bool FindEntry(const char* name, bool* isDirectory) = 0;
  virtual void GetLocalDate(LocalDate* out) = 0;
  virtual void GetLocalTime(LocalTime* out) = 0;

  // Opens an existing regular file; never creates or truncates.
  virtual OsCode Open(const char* name, TOpenMode mode, FileRef* file) = 0;
  virtual OsCode Size(FileRef file, uint64_t* size) = 0;
  // The size and identity of an open file, in one call.
  virtual OsCode Facts(FileRef file, FileFacts* facts) = 0;
  // The first stretch of data of an open file at or after `from`: bytes
  // [*start, *end) hold data; from `from` to *start is a hole, which reads
  // as zeros and takes nothing on the disk. Past the last data both are
  // where the file ends. Where the system cannot tell, it is all data.
  virtual OsCode NextData(FileRef file, uint64_t from, uint64_t* start,
                          uint64_t* end) {
    (void)file;
    *start = from;
    *end = UINT64_MAX;
    return kOsOk;
  }
  // Transfers up to n bytes at the offset, continuing partial transfers.
  // `done` tells how many moved, also on failure. A read that meets the end
  // of the file returns kOsOk with done < n.
  virtual OsCode ReadAt(FileRef file, uint64_t offset, void* buf, size_t n,
                        size_t* done) = 0;
  virtual OsCode WriteAt(FileRef file, uint64_t offset, const void* buf,
                         size_t n, size_t* done) = 0;
  // Forces written data to the disk.
  virtual OsCode Flush(FileRef file) = 0;
  // Creates a regular file that did not exist, open for reading and writing
  // and shared with no one; 80 when the name is taken, by anything (a link
  // included, which is never followed), 3 when its directory is missing.
  // On Linux only its owner may read or write it (0600): what goes into it
  // may be another's, until CopyRights says whose.
  virtual OsCode CreateNew(const char* name, FileRef* file) = 0;
  // Gives the file `to` the owner, group and permission bits of the file
  // `from`, as cp -p does: a copy of a file is then no more open than the
  // file itself. Where the owner cannot be given (a run by a user who is
  // not root) the copy stays its maker's; the set-ID bits are never
  // copied. Windows: nothing; a new file takes the rights of its
  // directory.
  virtual OsCode CopyRights(FileRef from, FileRef to) {
    (void)from;
    (void)to;
    return kOsOk;
  }
  // Cuts or extends an open file (opened for writing) to `size` bytes.
  virtual OsCode SetSize(FileRef file, uint64_t size) = 0;
  // Creates one directory, its parent existing; 183 when the name is taken,
  // by anything, 3 when the parent is missing. Only its maker may reach it
  // (Linux: 0700; Windows: a protected list of its own for the user,
  // SYSTEM and the Administrators, inherited by what is made in it).
  virtual OsCode MakeDirectory(const char* path) = 0;
  // Forces the names made in directory `path` (files and directories
  // created there) to the disk, so that a new file is found after a power
  // cut. Where the file system keeps its names safe by itself, or offers no
  // way to force them, kOsOk; a missing directory gives 2 or 3.
  virtual OsCode FlushDirectory(const char* path) = 0;
  // The absolute path that `name` stands for (relative to the current
  // directory), with "." and ".." gone and links resolved as far as the path
  // exists; the part past that, which need not exist, is appended as
  // written, but for its "." and ".." (taken away by the names alone) and
  // doubled or closing separators. Two names for the same place then give
  // the same path, so that one can be told to lie within another
  // (PathLiesWithin); on Windows links are not resolved, the names alone
  // decide. NUL-ended; 206 when it does not fit in `cap` bytes (out must
  // hold cap + 1, and holds "" then); an empty name gives 2.
  virtual OsCode FullPath(const char* name, char* out, size_t cap) = 0;
  virtual OsCode Close(FileRef file) = 0;
  // Gives up the lock its open took, ahead of closing it, where the same
  // file is opened again at once under a lock the first would keep out: on
  // a network file system a close's unlock may reach the server only after
  // the next open's lock, which then finds the file held by ourselves.
  virtual OsCode Unlock(FileRef file) = 0;

  // Writes console text; kOsOk when all of it went out. `shown` tells how
  // many of the n bytes went out, also on failure (for the program's text:
  // how many of its characters were written whole).
  virtual OsCode ConsoleWrite(ConsoleText kind, const char* bytes, size_t n,
                              size_t* shown) = 0;
  // The same, where only success counts.
  OsCode ConsoleWrite(ConsoleText kind, const char* bytes, size_t n) {
    size_t shown;
    return ConsoleWrite(kind, bytes, n, &shown);
  }
  // True when console text is seen, or paced, as it is written: a terminal
  // or a pipe. Progress then goes out one dot per write; where nobody can
  // watch (a file, the null device) a run of dots may go in one write.
  virtual bool ConsoleIsLive() = 0;
  // True when console text goes to a terminal (on Windows a console), where
  // a person may be watching it as it comes; false for a pipe, a file or
  // the null device.
  virtual bool OutputIsTerminal() = 0;

  // True when standard input is a terminal, where a person can answer.
  virtual bool InputIsTerminal() = 0;
  // One line typed at standard input, without its line end (LF or CR LF),
  // in the program's code page (852), cut to `cap` bytes and NUL-ended (out
  // must hold cap + 1); `n` tells the bytes stored. The rest of a line cut
  // short is dropped; nothing past the line end is taken from the input.
  // At the end of the input, kOsOk with n = 0 and *ended true.
  virtual OsCode ReadInputLine(char* out, size_t cap, size_t* n,
                               bool* ended) = 0;
  // Asks the person at the terminal: `question` (the program's text, `n`
  // bytes) shown where they see it, then a line read from standard input
  // (a terminal) as ReadInputLine reads it. Where standard output is no
  // terminal (a file), the question goes to the terminal itself (Linux:
  // /dev/tty; Windows: the console, CONOUT$), never into the file; where
  // there is none to be had, its code, nothing asked. A Ctrl+C noted
  // (CatchInterrupt) while it waits ends the wait at once, nothing taken:
  // Interrupted() tells it. The question's line is ended where no Enter
  // ended it.
  virtual OsCode AskAtTerminal(const char* question, size_t n, char* out,
                               size_t cap, size_t* got, bool* ended);

  // Calls visit(name, kind, ctx) for each entry of directory `path` but
  // "." and "..", in the system's order, until visit returns false. Only
  // the listing is open meanwhile, and it is closed before returning.
  // Returns the error that kept the directory from being listed, or that
  // ended the listing early. Made of the three calls below; a fake may
  // answer it as one.
  virtual OsCode ListDirectory(const char* path,
                               bool (*visit)(const char* name, EntryKind kind,
                                             void* ctx),
                               void* ctx);

  // The same listing in steps, so that the files of a directory can be
  // opened through it while it is open.
  //
  // Opens directory `path` for listing (a link to one is followed, as by
  // ListDirectory).
  virtual OsCode OpenDirectory(const char* path, DirRef* dir) = 0;
  // Calls visit(name, kind, ctx) for each entry but "." and "..", as
  // ListDirectory does; the kind comes from the listing where the system
  // puts it there. Made once for a directory opened.
  virtual OsCode ReadDirectory(DirRef dir,
                               bool (*visit)(const char* name, EntryKind kind,
                                             void* ctx),
                               void* ctx) = 0;
  // Opens the regular file `name` of the open directory `dir` as Open
  // does, never through a link, and tells its facts (see Facts) in the
  // same go. `dir` stays open meanwhile.
  virtual OsCode OpenInDirectory(DirRef dir, const char* name, TOpenMode mode,
                                 FileRef* file, FileFacts* facts) = 0;
  // Opens the directory `name` of the open directory `parent` for
  // listing, never through a link (a symbolic link or junction put where
  // the listing saw a directory is refused, 1921), so that a walk reaches
  // only what lies beneath the directory it started in, whatever is
  // renamed meanwhile. Windows: the directory is held so that it cannot be
  // renamed or removed while it is open.
  virtual OsCode OpenSubdirectory(DirRef parent, const char* name,
                                  DirRef* dir) = 0;
  // Lets go of a directory opened; nothing was written through it, so
  // nothing is lost should this fail.
  virtual OsCode CloseDirectory(DirRef dir) = 0;
  // Creates the directory `name` in the open directory `parent`, as
  // MakeDirectory does (its maker's alone; 183 when the name is taken, by
  // anything, a link included, which is never followed), so that nothing
  // above `parent` is looked up again.
  virtual OsCode MakeSubdirectory(DirRef parent, const char* name) = 0;
  // Creates the regular file `name` in the open directory `dir`, as
  // CreateNew does (80 when the name is taken, by anything, a link
  // included, which is never followed).
  virtual OsCode CreateInDirectory(DirRef dir, const char* name,
                                   FileRef* file) = 0;
  // Forces the names made in the open directory `dir` to the disk, as
  // FlushDirectory does for a path.
  virtual OsCode FlushOpenDirectory(DirRef dir) = 0;

  // True when standard error is a terminal: progress is shown there only.
  virtual bool ProgressIsShown() = 0;
  // Milliseconds from some fixed moment; never goes back.
  virtual uint64_t Milliseconds() = 0;
  // A name as the file calls take it, in UTF-8, cut to `cap` bytes, NUL-
  // ended (out must hold cap + 1). Where names are plain bytes they pass
  // as they are, valid UTF-8 or not.
  virtual size_t NameToUtf8(const char* name, size_t n, char* out,
                            size_t cap) = 0;
  // A name as perstam takes it from its command line, in the system's code
  // page, so that its rules, which count the bytes of that code page, can
  // be put to a name held as WTF-8: whole characters while they fit in
  // `cap` bytes, into out (not NUL-ended); a character the code page lacks
  // becomes "?" (which the rules refuse: perstam could not open the name,
  // nor should a look-alike name another file). Returns
  // the bytes written; *taken tells how many bytes of the name they stand
  // for. Where names are held in that form already, the name's first
  // `cap` bytes as they are.
  virtual size_t NameAsPerstamTakesIt(const char* name, size_t n, char* out,
                                      size_t cap, size_t* taken);

  // Starts `program` with `arguments` (those after its own name, which the
  // platform puts first) in `directory`, and waits for it to end. The
  // program is a path as our own current directory sees it; no search path
  // is looked in. Our own current directory does not change. The program
  // reads from the null device, writes its standard output and standard
  // error into `run` (see ProgramRun), and inherits nothing else of ours.
  // Names and arguments are in the form the file calls take them; on
  // Windows they reach the program's command line split as the package's
  // programs split it, so an argument there cannot be empty nor hold a
  // double quote (87). Returns kOsOk when the program ran to its end,
  // whatever its exit code; else why it could not be started (2 no such
  // program, 3 no such path to it, 5 access denied, 267 no such
  // directory, ...) or waited for.
  virtual OsCode RunProgram(const char* program,
                            const char* const* arguments,
                            size_t argumentCount, const char* directory,
                            ProgramRun* run) = 0;

  // Starts `program`, as RunProgram does, with the one argument `name`,
  // so that the name it opens in its current directory can only be the
  // regular file `name` of the open directory `dir` that is `identity`
  // (its volume and index), whatever anyone does to the names meanwhile;
  // 1921 when `name` is a link or another file. Linux: the program runs in
  // a new directory of its own in `dir` (see MakeOwnRunDirectory: a name
  // nobody can foresee; mode 0700, its maker's), entered through its handle,
  // where `name` is a second link to the file opened once; both are
  // removed afterwards. Windows: in `dir` itself, which is held open, with
  // the file held open without sharing its deletion, so that neither can
  // be renamed or replaced. Nothing held keeps the program from opening
  // the file as it likes (exclusively, say). When its own directory cannot
  // be made, the program is not started, `run->noOwnDirectory` is set and
  // the code says why (183: every name tried was taken).
  virtual OsCode RunProgramOnFile(const char* program, DirRef dir,
                                  const char* name,
                                  const FileFacts& identity,
                                  ProgramRun* run) = 0;
  // Whether the regular file `name` in `dir` (no handle, -1: `name` is a
  // path) could be opened to read and write, asked without so opening it:
  // a process that gave up its rights to write (LimitWrites) gets the
  // answer its account's rights and the file system give. 5 when they
  // refuse it. By default (Windows, where nothing is given up) it is
  // opened and closed again, nothing written.
  virtual OsCode MayOpenToWrite(DirRef dir, const char* name);
  // Whether RunProgramOnFile could start its program for a file of `dir`,
  // asked before anything is done so that a file it could not is passed
  // over then: kOsOk; 5 where its own directory could not be made for
  // want of the right to make names there (POSIX: the directory's rights,
  // for the account running); 206 where the directory's path is longer
  // than a program's current directory may be (Windows: MAX_PATH). Any
  // other trouble is left for the file's turn to tell. Nothing is made.
  virtual OsCode MayRunProgramOnFileIn(DirRef dir) {
    (void)dir;
    return kOsOk;
  }
  // Where RunProgramOnFile makes its own directory for a file whose folder
  // takes no new name from the account running: `spare`, a directory of
  // the caller's that stays open, for a file on the same file system as
  // it (a second name can be made nowhere else); MayRunProgramOnFileIn
  // counts it. None (-1), the default: such a file's folder is all there
  // is. Windows makes no directory of its own: nothing changes.
  virtual void UseSpareRunPlace(DirRef spare) { (void)spare; }

  // Gives up, for the rest of the process and every program it starts, the
  // right to write, create, remove or rename anything outside the
  // `count` directories named in `paths` (and beneath them); with none, the
  // right to write anywhere. Files already open stay as they are, the
  // console among them. The kernel holds it, whatever the program's own
  // checks would let through: Landlock on Linux. Returns whether it is in
  // force; where the system has no such guard (Windows, a Linux before
  // 5.13 or without Landlock) nothing changes and the program's own checks
  // are all there is. A directory that cannot be opened counts as not
  // named.
  virtual bool LimitWrites(const char* const* paths, size_t count) {
    (void)paths;
    (void)count;
    return false;
  }

  // Gives up, for the rest of the process and every program it starts,
  // the right to change a file's owner, permission bits, times, extended
  // attributes or inode flags through its name (chmod, chown, utimes,
  // setxattr and their kin), which LimitWrites does not cover; programs
  // started from now on give those up on their open files too (fchmod,
  // fchown), as the process itself keeps them for the files it made
  // (CopyRights). The kernel holds it: a seccomp filter on Linux, which
  // makes each such call fail with EPERM. Returns whether it is in force;
  // where the system has no such guard (Windows) nothing changes.
  virtual bool LimitMetadata() { return false; }

  // From now on a Ctrl+C (SIGINT; on Windows the console's Ctrl+C event)
  // ends nothing: it is only noted, for the program to stop where it
  // chooses. Before this, and in every program that does not ask, a
  // Ctrl+C is ignored. Programs started afterwards never see it (POSIX:
  // they start with SIGINT blocked; Windows: in a process group of their
  // own, which the console's Ctrl+C passes by).
  virtual void CatchInterrupt() {}
  // Whether a Ctrl+C came since CatchInterrupt.
  virtual bool Interrupted() { return false; }

  // What directory `path` itself is (a link there is not followed), so
  // that one where others could have put or swapped something is told: a
  // program working for root must not write there. 2 when the name is
  // missing, 3 when the directory it would be in is missing too. Windows
  // tells a link (a reparse point) and a directory alone: its rights are
  // in a list that is not looked at here, so the rest reads as safe.
  virtual OsCode LookAtDirectory(const char* path, DirectoryLook* look) = 0;
  // The bytes the running user may still write on the file system that
  // holds `path`.
  virtual OsCode FreeSpace(const char* path, uint64_t* bytes) = 0;
  // The bytes the file `path` takes on its disk (its holes take none),
  // looked at without following a link.
  virtual OsCode SpaceTaken(const char* path, uint64_t* bytes) = 0;
  // The same of the file `name` in `dir`, looked up through it (no handle,
  // -1: `name` is a path); safe from several threads at once.
  virtual OsCode SpaceTakenIn(DirRef dir, const char* name,
                              uint64_t* bytes) = 0;
  // Where the running user's locks are kept (see TakeLock and
  // LockDirectory), made where it is missing and held to be that user's
  // alone: a directory, not a link, owned by the user, no rights for its
  // group or others; so that nobody else can take, hold or plant a lock
  // of ours. Linux: /run/kprnapraw for root, /tmp/kprnapraw-UID for
  // another user (UID its number), the same for every run of one user
  // however it was started. Its path goes into `out` (cut to `cap` bytes,
  // NUL-ended; out must hold cap + 1) whatever the answer. 1921 when it is
  // a link, 267 when it is no directory, 5 when it is another's or open to
  // others; a system's code when it cannot be made or opened. Windows,
  // whose locks are the system's own objects, has none: "" and kOsOk.
  virtual OsCode LockPlace(char* out, size_t cap) {
    if (cap > 0) out[0] = '\0';
    return kOsOk;
  }
  // For tests: the lock place to use instead of the user's own ("" for
  // the user's own again), asked for before the locks it is to hold.
  // Where there is no lock place, nothing.
  virtual void KeepLocksIn(const char* path) { (void)path; }
  // Locks the file `path` for this process alone: held until the file is
  // closed or the process ends, however it ends. kOsOk with the lock held;
  // 32 when another process holds it, the file then open all the same
  // (for reading what the holder wrote in it); either way the caller
  // closes it. Linux: the file lies in the lock place (LockPlace), named
  // for the identity (device and inode) of the directory `path` lies in
  // and for `path`'s last name, nothing is made at `path`, and only a run
  // of the same user can hold it; the place's fault gives its code, as
  // LockPlace tells it. Windows: the file `path` itself, created empty
  // where it is missing, never through a link. A lock file that is no
  // plain file, or (Linux) is another user's or has other names, gives 5:
  // nothing is written there.
  virtual OsCode TakeLock(const char* path, FileRef* file) = 0;
  // Locks directory `path` itself (a link there is refused), exclusively or
  // shared, for as long as `lock` is open (Close) or the process lives. 32
  // when another lock conflicts, another process's or another of this
  // one's. Linux: flock on a file in the lock place named for the
  // directory's identity, never on the directory itself, which anyone who
  // may read it could hold; so a directory the user may not read is
  // locked too, and only a run of the same user can conflict. Windows,
  // which locks no directory: named kernel objects for the directory's
  // volume and file index, one kind for an exclusive holder and one for
  // the shared ones, each made before the other kind is looked for, so
  // that two runs starting at once may both be refused but never both let
  // through.
  virtual OsCode LockDirectory(const char* path, bool exclusive,
                               FileRef* lock) = 0;
  // The running process's number, as the system's tools show it.
  virtual uint64_t ProcessId() = 0;
  // Fills `out` with `n` bytes nobody can foresee, from the system's own
  // source (Linux: getrandom; Windows: RtlGenRandom).
  virtual OsCode RandomBytes(void* out, size_t n) = 0;
  // Who besides root and the program's own user may change what `path`
  // names, the name itself looked at (a link is not followed): a file
  // read with more rights than those who can write it must be kept by
  // them alone. GuardFrom of LookAtDirectory, which looks at a file as at
  // a directory; so on Windows a reparse point is told as a link and
  // anything else is Kept.
  virtual OsCode GuardOf(const char* path, NameGuard* guard);


  // What `name` of the open directory `dir` is (see NameLook), a link
  // there not followed. Where the system cannot tell (Windows, which
  // makes no directory of perstam's own), kOsAccessDenied.
  virtual OsCode LookInDirectory(DirRef dir, const char* name,
                                 NameLook* look) {
    (void)dir;
    (void)name;
    *look = NameLook{};
    return kOsAccessDenied;
  }
  // What the open directory `dir` itself is, through its handle.
  virtual OsCode LookAtOpenDirectory(DirRef dir, NameLook* look) {
    (void)dir;
    *look = NameLook{};
    return kOsAccessDenied;
  }
  // Removes the name `name` of the open directory `dir`: an empty
  // directory when `directory`, else a name of a file (the file itself
  // lives on under its other names). Only while the name is still the one
  // looked at, `identity` (its volume and index), and no link: else 1921
  // and nothing is removed. A directory that is not empty is never
  // removed.
  virtual OsCode RemoveInDirectory(DirRef dir, const char* name,
                                   bool directory,
                                   const FileFacts& identity) {
    (void)dir;
    (void)name;
    (void)directory;
    (void)identity;
    return kOsAccessDenied;
  }

  [[noreturn]] virtual void Exit(int code) = 0;
};

// True when `path` is `directory` or lies below it, both as FullPath gives
// them (a directory may end in a separator: "/", "C:\\"). Names compare as
// the platform compares them: on Windows without regard to the case of
// ASCII letters, and with "/" and "\\" alike. The names alone decide.
bool PathLiesWithin(const char* path, const char* directory);

// The platform in force; the native one unless a test installed another.
Platform& Os();
void SetOs(Platform* platform);  // nullptr restores the native one
Platform& NativePlatform();

// Work going on beside the calling thread (the readers of a survey) that
// must be stopped before the process ends, so that nothing it uses is torn
// down under it: `stop(ctx)` is called by EndProcess. One at a time;
// nullptr for none.
void SetStopBeforeEnd(void (*stop)(void* ctx), void* ctx);
void StopBeforeEnd();

// Ends the process through the platform in force, once any work beside
// has been stopped.
[[noreturn]] inline void EndProcess(int code) {
  StopBeforeEnd();
  Os().Exit(code);
  __builtin_unreachable();  // Exit never returns; virtual calls hide that
}
