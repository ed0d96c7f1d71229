// The Windows implementation of the platform interface, declared once for
// the files that hold it, each a service: names and code pages
// (names-win32.cc), the console and Ctrl+C (console-win32.cc), files
// (files-win32.cc), directories and their listings (directories-win32.cc),
// locks (locks-win32.cc), programs started and this process
// (processes-win32.cc), the clock and the one instance (platform-win32.cc).
// Only those files include it.
//
// Names reach the system through the wide (UTF-16) calls, converted at this
// boundary from the form the program holds them in: perstam's, as it always
// has, in the code page the system hands its argument over in (ANSI, or OEM
// beside a DOS console: see Start), so that it takes and opens what it
// always did; the office programs' as WTF-8 (UseUnicodeNames), so that they
// reach every name NTFS can hold, whatever the system's language. The wide
// calls are the system's own on every Windows, and take a name of any
// length a listing gives, where the ANSI ones hold at most 260 bytes of it.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace win32 {

// GetLastError codes are the codes the report knows, so they are passed on
// as they are.
OsCode LastError();

inline HANDLE AsHandle(FileRef file) {
  return reinterpret_cast<HANDLE>(file.handle);
}

// The most one call is asked to move.
inline DWORD Chunk(size_t n) {
  return n < 0x40000000u ? static_cast<DWORD>(n) : 0x40000000u;
}

// Moves n units (bytes, or characters on the console) in as many calls as
// the system needs: `step(done, want, &moved)` moves up to `want` of what
// is left after `done`. Stops early, with kOsOk and *done < n, at a step
// that moves nothing; a failed step gives its code.
template <typename Step>
OsCode TransferAll(size_t n, size_t* done, Step step) {
  *done = 0;
  while (*done < n) {
    DWORD moved = 0;
    if (!step(*done, Chunk(n - *done), &moved)) return LastError();
    if (moved == 0) break;
    *done += moved;
  }
  return kOsOk;
}

// The DOS attribute of a volume label: never a file or directory here.
constexpr DWORD kVolumeLabel = 0x8;

constexpr UINT kProgramCodePage = 852;

// The longest path the program hands the system or takes from it, in units
// of UTF-16: as many as the bytes the program keeps a path in, so that a
// path it holds always fits.
constexpr size_t kWideMax = MAX_PATH * 4;
// The bytes a name of kWideMax units takes at most in the program's form:
// three for a unit in WTF-8 (a pair of units makes four), two in a
// double-byte code page.
constexpr size_t kNarrowMax = kWideMax * 3;

class Win32Platform final : public Platform {
 public:
  // Names and code pages.
  void UseUnicodeNames(bool on) override;
  bool NamesAreUnicode() override;
  int ArgumentCount() override;
  size_t Argument(int index, char* out, size_t cap) override;
  size_t ExecutablePath(char* out, size_t cap) override;
  size_t ModuleName(char* out, size_t cap) override;
  size_t CurrentDirectory(char* out, size_t cap) override;
  void ForEachEnv(bool (*visit)(const char*, void*), void* ctx) override;
  OsCode FullPath(const char* name, char* out, size_t cap) override;
  size_t NameToUtf8(const char* name, size_t n, char* out,
                    size_t cap) override;
  size_t NameAsPerstamTakesIt(const char* name, size_t n, char* out,
                              size_t cap, size_t* taken) override;

  // The console.
  void Start(int, char**) override;
  OsCode ConsoleWrite(ConsoleText kind, const char* bytes, size_t n,
                      size_t* shown) override;
  bool ConsoleIsLive() override;
  bool OutputIsTerminal() override;
  bool InputIsTerminal() override;
  OsCode ReadInputLine(char* out, size_t cap, size_t* n,
                       bool* ended) override;
  bool ProgressIsShown() override;
  void CatchInterrupt() override;
  bool Interrupted() override;
  OsCode AskAtTerminal(const char* question, size_t n, char* out,
                       size_t cap, size_t* got, bool* ended) override;

  // Files.
  bool FindEntry(const char* name, bool* isDirectory) override;
  OsCode Open(const char* name, TOpenMode mode, FileRef* file) override;
  OsCode Size(FileRef file, uint64_t* size) override;
  OsCode Facts(FileRef file, FileFacts* facts) override;
  OsCode ReadAt(FileRef file, uint64_t offset, void* buf, size_t n,
                size_t* done) override;
  OsCode WriteAt(FileRef file, uint64_t offset, const void* buf, size_t n,
                 size_t* done) override;
  OsCode Flush(FileRef file) override;
  OsCode CreateNew(const char* name, FileRef* file) override;
  OsCode SetSize(FileRef file, uint64_t size) override;
  OsCode FreeSpace(const char* path, uint64_t* bytes) override;
  OsCode SpaceTaken(const char* path, uint64_t* bytes) override;
  OsCode SpaceTakenIn(DirRef dir, const char* name, uint64_t* bytes) override;
  OsCode Close(FileRef file) override;
  OsCode Unlock(FileRef file) override;

  // Directories.
  OsCode MakeDirectory(const char* path) override;
  OsCode LookAtDirectory(const char* path, DirectoryLook* look) override;
  OsCode FlushDirectory(const char* path) override;
  OsCode OpenDirectory(const char* path, DirRef* dir) override;
  OsCode OpenSubdirectory(DirRef parent, const char* name,
                          DirRef* dir) override;
  OsCode ReadDirectory(DirRef dir,
                       bool (*visit)(const char*, EntryKind, void*),
                       void* ctx) override;
  OsCode OpenInDirectory(DirRef dir, const char* name, TOpenMode mode,
                         FileRef* file, FileFacts* facts) override;
  OsCode CloseDirectory(DirRef dir) override;
  OsCode MakeSubdirectory(DirRef parent, const char* name) override;
  OsCode CreateInDirectory(DirRef dir, const char* name,
                           FileRef* file) override;
  OsCode FlushOpenDirectory(DirRef dir) override;

  // Locks.
  OsCode TakeLock(const char* path, FileRef* file) override;
  OsCode LockDirectory(const char* path, bool exclusive,
                       FileRef* lock) override;

  // Programs started, and this process.
  uintptr_t CodeOffset(const void* address) override;
  uint64_t ProcessId() override;
  OsCode RandomBytes(void* out, size_t n) override;
  OsCode RunProgram(const char* program, const char* const* arguments,
                    size_t argumentCount, const char* directory,
                    ProgramRun* run) override;
  OsCode MayRunProgramOnFileIn(DirRef dir) override;
  OsCode RunProgramOnFile(const char* program, DirRef dir, const char* name,
                          const FileFacts& identity,
                          ProgramRun* run) override;
  void Exit(int code) override;

  // The clock.
  void GetLocalDate(LocalDate* out) override;
  void GetLocalTime(LocalTime* out) override;
  uint64_t Milliseconds() override;

 private:
  static constexpr size_t kArgumentMax = MAX_PATH;

  // A directory opened: its path with a separator after it, and the
  // search, until its end.
  struct OpenDir {
    wchar_t path[kWideMax];
    size_t length = 0;
    HANDLE search = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW found;
    HANDLE held = INVALID_HANDLE_VALUE;  // the directory itself
  };

  // Names and code pages.
  static size_t AnsiToOem(char* text, size_t n);
  const char* SelfPath();
  const char* CommandLine();
  UINT NameCodePage() const;
  OsCode Wide(const char* name, size_t n, wchar_t* out, size_t cap,
              size_t* units) const;
  OsCode Wide(const char* name, wchar_t (&out)[kWideMax]) const;
  size_t Narrow(const wchar_t* name, size_t n, char* out, size_t cap,
                bool* whole = nullptr) const;
  static size_t CutWhole(const char* text, size_t n, char* out, size_t cap);
  static size_t InCodePage(UINT codePage, uint32_t code, char* out);
  static size_t PutUnits(uint32_t code, wchar_t* out);

  // The console.
  OsCode WriteToStream(ConsoleText kind, const char* bytes, size_t n,
                       size_t* shown);
  void WaitIfAlone();
  static OsCode ReadConsoleLine(HANDLE input, char* out, size_t cap,
                                size_t* n, bool* ended);
  OsCode WriteAll(const char* p, size_t n, size_t* done);
  OsCode WriteWide(HANDLE out, UINT codePage, const char* bytes, size_t n,
                   size_t* shown);
  OsCode WriteName(const char* bytes, size_t n, size_t* shown);

  // Files.
  static OsCode OpenFile(const wchar_t* name, TOpenMode mode, FileRef* file,
                         BY_HANDLE_FILE_INFORMATION* info,
                         DWORD flags = FILE_ATTRIBUTE_NORMAL);
  static bool IsDriveRoot(const wchar_t* path);
  static FileFacts FactsOf(const BY_HANDLE_FILE_INFORMATION& info);
  static OsCode Seek(FileRef file, uint64_t offset);

  // Directories.
  static OsCode OwnerOnly(PSECURITY_DESCRIPTOR* descriptor);
  static OsCode MakeDirectoryAt(const wchar_t* path);
  static OsCode FlushDirectoryAt(const wchar_t* path);
  static OsCode CreateNewAt(const wchar_t* path, FileRef* file);
  OsCode PathIn(DirRef dir, const char* name, size_t spare,
                wchar_t (&out)[kWideMax], size_t* n) const;
  static OsCode BeginListing(OpenDir* open, size_t n, bool noLink,
                             DirRef* dir);
  static void EndSearch(OpenDir* open);

  // Locks.
  static OsCode DirectoryIdentity(const wchar_t* path, FileFacts* facts);
  static void LockObjectName(wchar_t kind, const uint64_t identity[2],
                             bool global, wchar_t (&name)[64]);
  static OsCode MakeLockObject(wchar_t kind, const uint64_t identity[2],
                               bool* global, HANDLE* made, bool* existed);
  static OsCode LockObjectExists(wchar_t kind, const uint64_t identity[2],
                                 bool global, bool* there);

  // Programs started.
  static OsCode Start(const wchar_t* program, wchar_t* line,
                      const wchar_t* directory, HANDLE input, HANDLE output,
                      PROCESS_INFORMATION* process);
  static OsCode StartPiped(const wchar_t* program, wchar_t* line,
                           const wchar_t* directory, HANDLE* readEnd,
                           PROCESS_INFORMATION* process);
  static OsCode TakeOutput(HANDLE readEnd, HANDLE process, ProgramRun* run);

  HANDLE stdout_ = nullptr;
  bool console_ = false;
  HANDLE stderr_ = nullptr;
  bool errorConsole_ = false;
  bool oemNames_ = false;
  bool unicode_ = false;
  bool lineEnded_ = true;  // the last byte written out was a line's end
  char self_[kNarrowMax];
};

}  // namespace win32
