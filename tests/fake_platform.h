// An in-memory platform for unit tests: files, console, environment and date
// are plain fields, and any counted call can be made to fail.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

// Thrown by FakePlatform::Exit so a test can watch the "process" end.
struct FakeExit {
  int code;
};

enum class FaultKind {
  Error,     // the call fails with `faultCode`, nothing transferred
  Short,     // a read or write moves half its bytes, then reports success
  ShortError,  // a write moves half its bytes, then fails with `faultCode`
};

struct FakeFile {
  std::string data;
  bool isDirectory = false;
  // A link to a directory, as a listing reports it (its contents are not
  // the fake's business).
  bool isLinkedDirectory = false;
  // A link to a file: listed as such, opened as the file it names.
  std::string linkTo;
  // Another name of the file `sameAs` (a hard link): the same identity.
  std::string sameAs;
  // Names the file has that `files` does not hold (a snapshot outside the
  // trees, say): counted in its links, as every name of it here is.
  uint32_t namesElsewhere = 0;
  // The file whose owner and rights this one was given (CopyRights).
  std::string rightsOf;
  // A file that may only be read: an open to write it is denied, with
  // this code (a write-protected medium gives 19).
  bool readOnly = false;
  OsCode readOnlyCode = kOsAccessDenied;
  // Neither file nor directory (a FIFO, a device): listed as such, and an
  // open of it is denied.
  bool isSpecial = false;
  // Holes (NextData), in order: [from, to) byte ranges that take nothing
  // on the disk; what they read as is the data's (zeros, or nothing past
  // its end).
  std::vector<std::pair<uint64_t, uint64_t>> holes;

  // What it takes on the disk (SpaceTaken): its data's length unless set;
  // what its facts tell: this, else its size less its holes.
  static constexpr uint64_t kAsData = UINT64_MAX;
  uint64_t taken = kAsData;
  // Whose it is (LookInDirectory): another user's, or the running
  // user's; and its permission bits.
  bool othersOwn = false;
  uint32_t permissions = 0700;
};

// A program started through the fake: what it was asked to run.
struct FakeProgramCall {
  std::string program;
  std::vector<std::string> arguments;
  std::string directory;
};

class FakePlatform : public Platform {
 public:
  FakePlatform();
  ~FakePlatform() override;

  // --- state a test sets or inspects ---
  std::map<std::string, FakeFile> files;  // by full name as opened
  std::string console;                    // every byte written
  std::vector<std::string> arguments;     // 1, 2, ... for Argument()
  std::string executablePath = "/opt/kpr/perstam";
  std::string currentDirectory = "/home/kpr";
  std::vector<std::string> environment;   // "NAME=value"
  LocalDate date{2008, 6, 15, 0};
  // The time of day GetLocalTime gives with `date`.
  uint8_t hour = 12, minute = 34, second = 56;
  uintptr_t loadAddress = 0x400000;

  // Another program's lock on a file: none, shared or exclusive.
  enum class Lock { None, Shared, Exclusive };
  std::map<std::string, Lock> foreignLocks;
  // The locks our own opens take, as a network file system keeps them:
  // with this set each open's lock (shared under Sharing::All, else
  // exclusive) keeps out a clashing open of the same file, and outlives
  // its close until the next open of that file has been answered, as a
  // server's unlock that comes after the next open's lock does; Unlock
  // gives it up at once. Unset, our own opens never clash.
  bool locksOutliveClose = false;

  // Counted calls: Open, Size, ReadAt, WriteAt, Flush, Close, ConsoleWrite,
  // ListDirectory, OpenDirectory, ReadDirectory, OpenInDirectory,
  // RunProgram, CreateNew, SetSize, MakeDirectory, FlushDirectory.
  int calls = 0;
  std::vector<std::string> callLog;
  // The calls that named their file or directory by its whole path, each
  // a lookup of every name on the way on a real system: "what path". The
  // calls made through a directory open (MakeSubdirectory,
  // CreateInDirectory, FlushOpenDirectory, OpenInDirectory,
  // OpenSubdirectory) log as their by-path kin do ("mkdir", "create",
  // "flushdir", "open", "list"), with the whole path, and are not here.
  std::vector<std::string> wholePathCalls;
  // The file each logged call concerned, by position ("" for the console).
  std::vector<std::string> callFiles;
  int failAt = 0;  // the 1-based call to fail; 0 = none
  // NextData calls so far (not among the counted calls).
  int holesAsked = 0;
  // Calls to fail whenever they are made, by what and file ("read" and a
  // path): the same calls fail whatever the order they come in.
  std::set<std::pair<std::string, std::string>> failCalls;
  // Further calls to fail the same way: a second fault in the same run.
  std::set<int> failAlso;
  FaultKind faultKind = FaultKind::Error;
  OsCode faultCode = 1117;
  // What a short transfer moves: these bytes (0 too) when fewer than it was
  // asked for, else half of it.
  static constexpr size_t kHalf = SIZE_MAX;
  size_t shortBytes = kHalf;

  // When set, Size reports this instead of the data's length (huge files).
  uint64_t sizeOverride = 0;

  // Whether console text is watched as it comes (a terminal, a pipe).
  bool consoleLive = true;
  // Whether it is a terminal a person watches (not a pipe or a file).
  bool outputTerminal = true;

  // Standard error as a terminal, and what was drawn on it.
  bool progressShown = false;
  std::string progress;
  // Progress writes so far, and the 1-based one to fail with `faultCode`
  // having shown nothing (0: none); not among the counted calls.
  int progressWrites = 0;
  int progressFailAt = 0;
  // The clock: each look at it moves it on by `clockStep` milliseconds.
  uint64_t clock = 0;
  uint64_t clockStep = 0;

  bool listBackwards = false;

  // What LookAtDirectory tells of a directory named here; one not named
  // is a plain directory of the running user's, or missing.
  std::map<std::string, DirectoryLook> directoryLooks;
  // What FreeSpace tells, wherever it is asked.
  uint64_t freeSpace = uint64_t{1} << 40;
  // Locks another process holds: lock files (TakeLock) by path, and
  // directories (LockDirectory) by path, true for an exclusive lock.
  std::set<std::string> foreignFileLocks;
  std::map<std::string, bool> foreignDirectoryLocks;
  // What LockPlace tells: the place's path and its answer.
  std::string lockPlace = "/run/kprnapraw";
  OsCode lockPlaceCode = kOsOk;
  // The locks this process holds, by path, till their handle is closed;
  // true for an exclusive one.
  std::map<std::string, bool> directoryLocks;
  std::set<std::string> fileLocks;
  // Called as each counted call begins, before it looks at `files`, with
  // the call's number (1-based), what and file: a test may change `files`
  // there (rename a name away, put a link or another file in its place),
  // as someone else working beside the program could between any two of
  // its calls. It holds the fake's lock: it must not call the platform.
  std::function<void(int call, const std::string& what,
                     const std::string& file)>
      beforeCall;
  // RunProgramOnFile's own directory: each name it tries (in full), and a
  // call made just before each try, where a test may take the name first
  // (put a directory under it in `files`), as anyone who may write the
  // folder could. It holds the fake's lock: it must not call the platform. RandomBytes gives 0, 1, 2, ... (mod 256) from
  // `nextRandom` on.
  std::vector<std::string> ownDirectoriesTried;
  // Directories where no name may be made (their rights): no own
  // directory of RunProgramOnFile's, and MayRunProgramOnFileIn says so;
  // and those too long for a program's current directory (as Windows
  // has them): RunProgramOnFile fails to start there (123).
  std::set<std::string> shutDirectories;
  std::set<std::string> tooLongDirectories;
  // The spare place UseSpareRunPlace named (its path; empty: none), which
  // takes the own directory for a file of a shut directory, unless it is
  // on another file system than the office.
  std::string sparePlace;
  bool spareOnAnotherVolume = false;
  std::function<void(const std::string& path)> beforeOwnDirectory;
  unsigned nextRandom = 0;
  // Who may change what a name holds, by name (GuardOf): a name not here
  // is Kept, or a Link when `files` has it as one.
  std::map<std::string, NameGuard> guards;
  // How many times each name's guard was asked for.
  std::map<std::string, int> guardsAsked;


  // Whether the kernel's guards take (LimitWrites, LimitMetadata), and
  // how many times each was asked for.
  bool writeGuard = false;
  bool metadataGuard = false;
  int writeGuardCalls = 0;
  int metadataGuardCalls = 0;

  // Called by Exit before the fake process ends.
  std::function<void()> onExit;

  // Every program started, in order, and what each one does: the handler
  // may change `files`, appends to `output` what the program writes, and
  // returns its exit code. Without one a program writes nothing and ends
  // with 0. Programs may be started from several threads at once: the
  // handler holds the fake's lock, so it must not call the platform.
  std::vector<FakeProgramCall> programCalls;
  size_t interruptAfterRuns = 0;
  bool catching = false;
  std::function<uint32_t(const FakeProgramCall& call, std::string& output)>
      program;

  std::vector<TOpenMode> openModes;  // every mode a file was opened under
  int openFiles = 0;
  // The names of the files open now, once for each open.
  std::multiset<std::string> openNames;
  int maxOpenFiles = 0;    // the most open at once
  // The most files and directories a process may hold open at once, as
  // a system's limit on descriptors: an open past it fails with 4 (too
  // many open files). 0: no limit.
  int handleLimit = 0;
  int openDirectories = 0;  // through OpenDirectory, not yet closed
  int maxOpenDirectories = 0;  // the most open at once
  // The paths of the directories open now, once for each open: an open
  // directory stays the one it was, whatever its name becomes, which the
  // fake's handles (its paths) cannot show; a swap must wait for it.
  std::multiset<std::string> openDirectoryNames;

  // Several threads may call at once (a survey's readers); every call
  // holds the fake's lock while it looks at the fields above.
  //
  // The file-system calls (the counted ones but the console and programs)
  // under way now, and the most ever under way at once.
  int inFlight = 0;
  int maxInFlight = 0;
  // A pause before the answer to a file-system call, out of the lock, so
  // that calls made together come back in another order: in microseconds,
  // by what and file.
  std::function<unsigned(const std::string& what, const std::string& file)>
      delay;
  // Called before the answer to each file-system call, out of the lock: a
  // test may hold the call there until something else has happened.
  std::function<void(const std::string& what, const std::string& file)>
      holdCall;
  // The first file-system call of this kind ("open", say) waits for
  // another to be under way beside it (for at most ten seconds; a caller
  // that never makes two calls at once shows as maxInFlight 1). "": none.
  std::string awaitCompany;
  // When set, only the first call of that kind on this file waits so.
  std::string awaitCompanyFile;

  // What has been forced to the disk: the files by name (Flush), and the
  // directories whose names were (FlushDirectory). A name made in a
  // directory not flushed since is what a power cut may take away.
  std::set<std::string> flushedFiles;
  std::set<std::string> flushedDirectories;

  // Standard input: what is still to be typed, and whether it is a
  // terminal.
  std::string input;
  bool inputTerminal = false;
  // The terminal beside an output that is none (/dev/tty, CONOUT$):
  // whether there is one, and what was shown on it.
  bool terminalBeside = true;
  std::string terminal;
  // A Ctrl+C comes while the question waits (once CatchInterrupt was
  // called), before anything typed is taken.
  bool interruptAtQuestion = false;

  // --- Platform ---
  void Start(int, char**) override {}
  int ArgumentCount() override { return static_cast<int>(arguments.size()); }
  size_t Argument(int index, char* out, size_t cap) override;
  size_t ExecutablePath(char* out, size_t cap) override;
  size_t ModuleName(char* out, size_t cap) override;
  uintptr_t CodeOffset(const void* address) override;
  size_t CurrentDirectory(char* out, size_t cap) override;
  void ForEachEnv(bool (*visit)(const char*, void*), void* ctx) override;
  bool FindEntry(const char* name, bool* isDirectory) override;
  void GetLocalDate(LocalDate* out) override { *out = date; }
  void GetLocalTime(LocalTime* out) override {
    *out = {date, hour, minute, second};
  }
  OsCode Open(const char* name, TOpenMode mode, FileRef* file) override;
  OsCode Size(FileRef file, uint64_t* size) override;
  // Counted as "size", as Size.
  OsCode Facts(FileRef file, FileFacts* facts) override;
  OsCode NextData(FileRef file, uint64_t from, uint64_t* start,
                  uint64_t* end) override;
  OsCode ReadAt(FileRef file, uint64_t offset, void* buf, size_t n,
                size_t* done) override;
  OsCode WriteAt(FileRef file, uint64_t offset, const void* buf, size_t n,
                 size_t* done) override;
  OsCode Flush(FileRef file) override;
  // Counted as "create", concerning the name. A name that is a file, or a
  // directory (given or made by a name below it), is taken; a name whose
  // directory is neither gives 3. Opened as ReadWrite, Sharing::None.
  OsCode CreateNew(const char* name, FileRef* file) override;
  // Counted as "setsize".
  OsCode SetSize(FileRef file, uint64_t size) override;
  OsCode CopyRights(FileRef from, FileRef to) override;
  // Counted as "mkdir", concerning the path; taken and missing as for
  // CreateNew.
  OsCode MakeDirectory(const char* path) override;
  // Counted as "flushdir", concerning the path; records it in
  // `flushedDirectories`. A path that is no directory fails as
  // ListDirectory does.
  OsCode FlushDirectory(const char* path) override;
  // `currentDirectory` and the name (unless it starts at a root), with "."
  // and ".." taken away by the names alone; not counted.
  OsCode FullPath(const char* name, char* out, size_t cap) override;
  OsCode Close(FileRef file) override;
  OsCode Unlock(FileRef file) override;
  using Platform::ConsoleWrite;
  OsCode ConsoleWrite(ConsoleText kind, const char* bytes, size_t n,
                      size_t* shown) override;
  bool ConsoleIsLive() override { return consoleLive; }
  bool OutputIsTerminal() override { return outputTerminal; }
  bool InputIsTerminal() override { return inputTerminal; }
  // Takes the next line from `input`; not counted.
  OsCode ReadInputLine(char* out, size_t cap, size_t* n,
                       bool* ended) override;
  // Lists the names under "path" and a separator in `files`, in the map's
  // order or, with `listBackwards`, against it; a name further down makes
  // the directories on its way. Counted as "list".
  OsCode ListDirectory(const char* path,
                       bool (*visit)(const char*, EntryKind, void*),
                       void* ctx) override;
  // The same in steps: opening counted as "list" of the path, reading as
  // "entries" of it; closing is not counted.
  OsCode OpenDirectory(const char* path, DirRef* dir) override;
  OsCode ReadDirectory(DirRef dir,
                       bool (*visit)(const char*, EntryKind, void*),
                       void* ctx) override;
  // Counted as "open" of the whole path; refuses a link.
  OsCode OpenInDirectory(DirRef dir, const char* name, TOpenMode mode,
                         FileRef* file, FileFacts* facts) override;
  // Counted as "list" of the whole path, as OpenDirectory; refuses a
  // link (1921).
  OsCode OpenSubdirectory(DirRef parent, const char* name,
                          DirRef* dir) override;
  OsCode CloseDirectory(DirRef dir) override;
  OsCode MakeSubdirectory(DirRef parent, const char* name) override;
  OsCode CreateInDirectory(DirRef dir, const char* name,
                           FileRef* file) override;
  OsCode FlushOpenDirectory(DirRef dir) override;
  // `guards` for the name, else Link for a link among `files`, else
  // Kept; not counted.
  OsCode GuardOf(const char* path, NameGuard* guard) override;
  bool ProgressIsShown() override { return progressShown; }
  // Counted as "run", concerning the directory; a fault of any kind fails
  // it before anything ran, and it is not recorded.
  OsCode RunProgram(const char* program, const char* const* arguments,
                    size_t argumentCount, const char* directory,
                    ProgramRun* run) override;
  // Counted as "run", concerning the directory, as RunProgram; the name
  // must be no link and still be the file `identity` (else 1921). The
  // call is recorded with the directory's path and the name.
  OsCode MayRunProgramOnFileIn(DirRef dir) override;
  void UseSpareRunPlace(DirRef spare) override;
  OsCode RunProgramOnFile(const char* program, DirRef dir, const char* name,
                          const FileFacts& identity,
                          ProgramRun* run) override;
  uint64_t Milliseconds() override { return clock += clockStep; }
  // A Ctrl+C comes once `interruptAfterRuns` programs were started (0:
  // never); it is noted only once CatchInterrupt was called.
  void CatchInterrupt() override { catching = true; }
  bool Interrupted() override;
  // A Ctrl+C from now on, set from any thread (a test's beforeCall, say);
  // noted, as the one above, only once CatchInterrupt was called.
  std::atomic<bool> interruptNow{false};
  // The question on the console when the output is a terminal, else on
  // `terminal`, or 5 where `terminalBeside` is false; not counted.
  OsCode AskAtTerminal(const char* question, size_t n, char* out,
                       size_t cap, size_t* got, bool* ended) override;
  size_t NameToUtf8(const char* name, size_t n, char* out,
                    size_t cap) override;
  // Counted as "look", concerning the path.
  OsCode LookAtDirectory(const char* path, DirectoryLook* look) override;
  // Counted as "space", concerning the path.
  OsCode FreeSpace(const char* path, uint64_t* bytes) override;
  // Counted as "taken", concerning the path.
  OsCode SpaceTaken(const char* path, uint64_t* bytes) override;
  OsCode SpaceTakenIn(DirRef dir, const char* name, uint64_t* bytes) override;
  // Counted as "lock", concerning the path; the file is made where it is
  // missing, as CreateNew makes one.
  OsCode LockPlace(char* out, size_t cap) override;
  OsCode TakeLock(const char* path, FileRef* file) override;
  // Counted as "lockdir", concerning the path; its handle is one of a file
  // handle's, so that Close lets it go.
  OsCode LockDirectory(const char* path, bool exclusive,
                       FileRef* lock) override;
  uint64_t ProcessId() override { return 4242; }
  OsCode RandomBytes(void* out, size_t n) override;
  bool LimitWrites(const char* const* paths, size_t count) override;
  bool LimitMetadata() override;
  // Counted as "look", concerning the whole path: a name that is a link
  // (to a file or a directory) is told as one; a directory given or made
  // by a name below it is one; its names count those with it as `sameAs`.
  OsCode LookInDirectory(DirRef dir, const char* name,
                         NameLook* look) override;
  // Counted as "look" of the directory's path.
  OsCode LookAtOpenDirectory(DirRef dir, NameLook* look) override;
  // Counted as "remove", concerning the whole path; 1921 where it is a
  // link, of the other kind or not `identity`, 145 for a directory with
  // names below it.
  OsCode RemoveInDirectory(DirRef dir, const char* name, bool directory,
                           const FileFacts& identity) override;
  [[noreturn]] void Exit(int code) override;
  // The process is gone (Exit, or a test's FakeExit seen by RunToExit):
  // its locks with it.
  void ProcessEnded();
  // The name a file handle was opened under, as its calls are logged.
  std::string NameOfHandle(FileRef file) { return NameOf(file); }
  std::string PathOfDirectory(DirRef dir) { return PathOf(dir); }

 protected:
  // What a handle stands for, looked up under the lock: for a recording
  // fake whose files are written from several threads at once.
  std::string NameOf(FileRef file);

 private:
  class FileCall;
  // Counts a call; true when this one is to fail.
  bool Fails(const char* what, const std::string& file = std::string());
  // A directory given in `files`, or one a name there lies below.
  bool IsDirectory(const std::string& path) const;
  // Why a new name `name` cannot be made: 0, taken (`taken`) or no
  // directory for it (3).
  OsCode NewNameError(const std::string& name, OsCode taken) const;
  std::string PathOf(DirRef dir);
  OsCode OpenLocked(const std::string& name, TOpenMode mode, FileRef* file);
  OsCode LookLocked(const std::string& path, NameLook* look);
  void FactsLocked(FileRef file, FileFacts* facts);
  // Whether `path` is a directory, and its entries, as ListDirectory tells.
  OsCode Listing(const std::string& path,
                 std::vector<std::pair<std::string, EntryKind>>* children);
  std::mutex mutex_;
  std::condition_variable company_;
  bool companyMet_ = false;
  std::vector<std::string> directories_;  // by DirRef
  // The bytes a short transfer of n moves: always fewer than n.
  size_t ShortOf(size_t n) const;
  std::vector<std::string> handles_;
  std::map<intptr_t, std::string> heldFileLocks_;  // by handle
  // Our own opens' locks (see locksOutliveClose): by file, by handle.
  struct OwnLock {
    bool exclusive;
    bool closed;  // its handle is closed: it goes with the next open
  };
  std::map<std::string, std::map<intptr_t, OwnLock>> ownLocks_;
  Platform* previous_;
  bool interruptedAtQuestion_ = false;
};

// Runs `body` until it ends the fake process; returns the exit code.
int RunToExit(const std::function<void()>& body);

// Simple wildcard match as the system's entry lookup does it (* and ?).
bool WildcardMatch(const char* pattern, const char* text);
