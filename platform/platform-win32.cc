// Windows implementation of the platform interface, on the Win32 calls the
// package's programs have always used. GetLastError codes are the codes the
// report knows, so they are passed on as they are.
//
// Names reach the system through the wide (UTF-16) calls, converted at this
// boundary from the form the program holds them in: perstam's, as it always
// has, in the code page the system hands its argument over in (ANSI, or OEM
// beside a DOS console: see Start), so that it takes and opens what it
// always did; the office programs' as WTF-8 (UseUnicodeNames), so that they
// reach every name NTFS can hold, whatever the system's language. The wide
// calls are the system's own on every Windows, and take a name of any
// length a listing gives, where the ANSI ones hold at most 260 bytes of it.
#include <windows.h>
#include <sddl.h>

#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <new>

#include "platform/command_line.h"
#include "platform/copy_cut.h"
#include "platform/platform.h"
#include "platform/shown_name.h"
#include "platform/wtf8.h"

// The start of the loaded executable image, provided by the linker.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {


OsCode LastError() {
  DWORD code = GetLastError();
  // A failed call that left no code is still a failure.
  return code != 0 ? static_cast<OsCode>(code) : ERROR_GEN_FAILURE;
}

HANDLE AsHandle(FileRef file) { return reinterpret_cast<HANDLE>(file.handle); }

// The most one call is asked to move.
DWORD Chunk(size_t n) {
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

// Ctrl+C is not to interrupt a run: it is only noted, for a program that
// asked (CatchInterrupt) to stop where it chooses. Ctrl+Break and the rest
// go on to the default handler, which ends the process at once. The
// handler runs on a thread of its own.
volatile LONG catching = 0;
volatile LONG interrupted = 0;
BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT) return FALSE;
  if (InterlockedCompareExchange(&catching, 0, 0))
    InterlockedExchange(&interrupted, 1);
  return TRUE;
}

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
  void UseUnicodeNames(bool on) override { unicode_ = on; }

  bool NamesAreUnicode() override { return unicode_; }

  void Start(int, char**) override {
    // The argument comes from the command line as the system holds it, split
    // by the package's own rules rather than the C runtime's.
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    stdout_ = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode;
    console_ = stdout_ != nullptr && stdout_ != INVALID_HANDLE_VALUE &&
               GetConsoleMode(stdout_, &mode);
    stderr_ = GetStdHandle(STD_ERROR_HANDLE);
    errorConsole_ = stderr_ != nullptr && stderr_ != INVALID_HANDLE_VALUE &&
                    GetConsoleMode(stderr_, &mode);
    // The argument is turned into the OEM code page; names are then taken
    // in it too, or a name with national letters would open some other
    // file, or none. The office programs' names are WTF-8 inside, but
    // leave them in this code page where the output is no console.
    oemNames_ = NamesInOemCodePage(GetConsoleCP(), GetConsoleOutputCP(),
                                   GetOEMCP());
  }

  int ArgumentCount() override {
    // Empty arguments are skipped like separators here, so the first empty
    // one is the end.
    static char raw[kArgumentMax + 1];
    int count = 0;
    while (CommandLineArgument(CommandLine(), count + 1, raw, kArgumentMax) > 0)
      ++count;
    return count;
  }

  size_t Argument(int index, char* out, size_t cap) override {
    static char raw[kArgumentMax * 4 + 1];
    if (unicode_) {
      // As long as perstam's in characters, at up to four bytes each.
      size_t n = CommandLineArgument(CommandLine(), index, raw, sizeof raw - 1);
      return CutWhole(raw, n, out, cap);
    }
    size_t n = CommandLineArgument(GetCommandLineA(), index, raw, kArgumentMax);
    if (oemNames_) n = AnsiToOem(raw, n);
    return CopyCut(raw, n, out, cap);
  }

  size_t ExecutablePath(char* out, size_t cap) override {
    const char* path = SelfPath();
    return CopyCut(path, out, cap);
  }

  size_t ModuleName(char* out, size_t cap) override {
    const char* path = SelfPath();
    const char* name = path;
    for (const char* p = path; *p; ++p)
      if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
    return CopyCut(name, out, cap);
  }

  uintptr_t CodeOffset(const void* address) override {
    return reinterpret_cast<uintptr_t>(address) -
           reinterpret_cast<uintptr_t>(&__ImageBase);
  }

  size_t CurrentDirectory(char* out, size_t cap) override {
    static wchar_t wide[kWideMax];
    DWORD n = GetCurrentDirectoryW(kWideMax, wide);
    if (n >= kWideMax) n = 0;  // failed (0), or did not fit
    static char buffer[kNarrowMax];
    size_t length = Narrow(wide, n, buffer, sizeof buffer - 1);
    return CopyCut(buffer, length, out, cap);
  }

  void ForEachEnv(bool (*visit)(const char*, void*), void* ctx) override {
    if (unicode_) {
      wchar_t* block = GetEnvironmentStringsW();
      if (!block) return;
      // The longest entry the system keeps, in WTF-8.
      static char entry[32768 * 3 + 1];
      for (const wchar_t* e = block; *e; e += wcslen(e) + 1) {
        bool whole;
        size_t n = UnitsToWtf8(e, wcslen(e), entry, sizeof entry - 1, &whole);
        entry[n] = '\0';
        if (!visit(entry, ctx)) break;
      }
      FreeEnvironmentStringsW(block);
      return;
    }
    char* block = GetEnvironmentStrings();
    if (!block) return;
    for (const char* e = block; *e; e += std::strlen(e) + 1)
      if (!visit(e, ctx)) break;
    FreeEnvironmentStringsA(block);
  }

  bool FindEntry(const char* name, bool* isDirectory) override {
    wchar_t wide[kWideMax];
    if (Wide(name, wide) != kOsOk) return false;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(wide, &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    bool any = false;
    do {
      if (found.dwFileAttributes & kVolumeLabel) continue;
      *isDirectory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      any = true;
    } while (!any && FindNextFileW(search, &found));
    FindClose(search);
    return any;
  }

  void GetLocalDate(LocalDate* out) override {
    LocalTime now;
    GetLocalTime(&now);
    *out = now.date;
  }

  void GetLocalTime(LocalTime* out) override {
    SYSTEMTIME t;
    ::GetLocalTime(&t);
    out->date.year = t.wYear;
    out->date.month = static_cast<uint8_t>(t.wMonth);
    out->date.day = static_cast<uint8_t>(t.wDay);
    out->date.weekDay = static_cast<uint8_t>(t.wDayOfWeek);
    out->hour = static_cast<uint8_t>(t.wHour);
    out->minute = static_cast<uint8_t>(t.wMinute);
    out->second = static_cast<uint8_t>(t.wSecond);
  }

  OsCode Open(const char* name, TOpenMode mode, FileRef* file) override {
    wchar_t wide[kWideMax];
    if (OsCode code = Wide(name, wide)) return code;
    BY_HANDLE_FILE_INFORMATION info;
    return OpenFile(wide, mode, file, &info);
  }

 private:
  // The rights of a directory the program makes, into *descriptor (freed
  // with LocalFree): full control for the running user (the process
  // token's own user, whichever group is its default owner), for the
  // system itself and for the Administrators, and for no one else. The
  // system and the Administrators are what root is on Linux: they may take
  // any file anyway (backup and ownership rights), and a copy an
  // administrator cannot read back is of no use to the office. The list
  // is protected, so nothing of the parent's (Everyone, Users, ...) is
  // inherited; it is passed on to everything made inside.
  static OsCode OwnerOnly(PSECURITY_DESCRIPTOR* descriptor) {
    *descriptor = nullptr;
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
      return LastError();
    union {
      TOKEN_USER user;
      char bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    } told;
    DWORD size = 0;
    OsCode code = GetTokenInformation(token, TokenUser, &told, sizeof told,
                                      &size)
                      ? kOsOk
                      : LastError();
    CloseHandle(token);
    if (code) return code;
    wchar_t* sid = nullptr;
    if (!ConvertSidToStringSidW(told.user.User.Sid, &sid)) return LastError();
    // "P": protected; "OICI": passed on to files and directories; "FA":
    // full control; SY and BA: the system and the Administrators.
    // A SID's text is at most "S-1-", 15 digits of its authority and 15
    // parts of 10 digits each, with a "-" before each.
    wchar_t sddl[256];
    int n = swprintf(sddl, sizeof sddl / sizeof sddl[0],
                     L"D:P(A;OICI;FA;;;%ls)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)",
                     sid);
    LocalFree(sid);
    if (n < 0) return ERROR_INVALID_PARAMETER;
    return ConvertStringSecurityDescriptorToSecurityDescriptorW(
               sddl, SDDL_REVISION_1, descriptor, nullptr)
               ? kOsOk
               : LastError();
  }

  // Open, with what the check of the file learnt about it.
  static OsCode OpenFile(const wchar_t* name, TOpenMode mode, FileRef* file,
                         BY_HANDLE_FILE_INFORMATION* info,
                         DWORD flags = FILE_ATTRIBUTE_NORMAL) {
    DWORD access = 0;
    switch (mode.access) {
      case Access::Read: access = GENERIC_READ; break;
      case Access::Write: access = GENERIC_WRITE; break;
      case Access::ReadWrite: access = GENERIC_READ | GENERIC_WRITE; break;
    }
    DWORD share = 0;
    switch (mode.sharing) {
      case Sharing::None: share = 0; break;
      case Sharing::DenyWrite: share = FILE_SHARE_READ; break;
      case Sharing::DenyRead: share = FILE_SHARE_WRITE; break;
      case Sharing::All: share = FILE_SHARE_READ | FILE_SHARE_WRITE; break;
    }
    HANDLE h = CreateFileW(name, access, share, nullptr, OPEN_EXISTING,
                           flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastError();
    // Only a file on a disk is a ledger: a device, pipe or console that
    // happens to carry the name is refused like a directory.
    if (GetFileType(h) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(h, info) ||
        (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      CloseHandle(h);
      return kOsAccessDenied;
    }
    file->handle = reinterpret_cast<intptr_t>(h);
    return kOsOk;
  }

  // "C:" or "C:\": a drive's root is the volume itself, whatever Wine or
  // a mount says of its attributes.
  static bool IsDriveRoot(const wchar_t* path) {
    size_t n = wcslen(path);
    return n >= 2 && n <= 3 && path[1] == L':';
  }

  static FileFacts FactsOf(const BY_HANDLE_FILE_INFORMATION& info) {
    FileFacts facts;
    facts.size = uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow;
    facts.volume = info.dwVolumeSerialNumber;
    facts.index = uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
    facts.links = info.nNumberOfLinks;
    return facts;
  }

 public:

  OsCode Size(FileRef file, uint64_t* size) override {
    LARGE_INTEGER n;
    if (!GetFileSizeEx(AsHandle(file), &n)) return LastError();
    *size = static_cast<uint64_t>(n.QuadPart);
    return kOsOk;
  }

  OsCode Facts(FileRef file, FileFacts* facts) override {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(AsHandle(file), &info)) return LastError();
    *facts = FactsOf(info);
    return kOsOk;
  }

  // A read that meets the end of the file, or a write that stores nothing,
  // ends early: the caller sees the short transfer.
  OsCode ReadAt(FileRef file, uint64_t offset, void* buf, size_t n,
                size_t* done) override {
    *done = 0;
    if (OsCode code = Seek(file, offset)) return code;
    char* p = static_cast<char*>(buf);
    return TransferAll(n, done, [&](size_t at, DWORD want, DWORD* got) {
      return ReadFile(AsHandle(file), p + at, want, got, nullptr);
    });
  }

  OsCode WriteAt(FileRef file, uint64_t offset, const void* buf, size_t n,
                 size_t* done) override {
    *done = 0;
    if (OsCode code = Seek(file, offset)) return code;
    const char* p = static_cast<const char*>(buf);
    return TransferAll(n, done, [&](size_t at, DWORD want, DWORD* put) {
      return WriteFile(AsHandle(file), p + at, want, put, nullptr);
    });
  }

  OsCode Flush(FileRef file) override {
    return FlushFileBuffers(AsHandle(file)) ? kOsOk : LastError();
  }

  OsCode CreateNew(const char* name, FileRef* file) override {
    wchar_t wide[kWideMax];
    if (OsCode code = Wide(name, wide)) return code;
    HANDLE h = CreateFileW(wide, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      OsCode code = LastError();
      // A directory holding the name makes the system say access denied:
      // the name is taken all the same.
      if (code != ERROR_FILE_EXISTS &&
          GetFileAttributesW(wide) != INVALID_FILE_ATTRIBUTES)
        return ERROR_FILE_EXISTS;
      return code;
    }
    // A device's name ("NUL", "CON") opens the device: taken too.
    if (GetFileType(h) != FILE_TYPE_DISK) {
      CloseHandle(h);
      return ERROR_FILE_EXISTS;
    }
    file->handle = reinterpret_cast<intptr_t>(h);
    return kOsOk;
  }

  OsCode SetSize(FileRef file, uint64_t size) override {
    if (size > static_cast<uint64_t>(INT64_MAX))
      return ERROR_INVALID_PARAMETER;
    // The file's pointer is ours alone: every transfer sets it first.
    if (OsCode code = Seek(file, size)) return code;
    return SetEndOfFile(AsHandle(file)) ? kOsOk : LastError();
  }

  OsCode MakeDirectory(const char* path) override {
    wchar_t wide[kWideMax];
    if (OsCode code = Wide(path, wide)) return code;
    // Its maker's alone, as on Linux (0700): the directories the repair
    // makes hold copies of other people's files, and what is made in them
    // takes their rights.
    SECURITY_ATTRIBUTES rights{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    if (OsCode code = OwnerOnly(&rights.lpSecurityDescriptor)) return code;
    OsCode code = CreateDirectoryW(wide, &rights) ? kOsOk : LastError();
    LocalFree(rights.lpSecurityDescriptor);
    return code;
  }

  OsCode LookAtDirectory(const char* path, DirectoryLook* look) override {
    *look = DirectoryLook{};
    wchar_t wide[kWideMax];
    if (OsCode code = Wide(path, wide)) return code;
    look->ownerTrusted = true;
    if (IsDriveRoot(wide)) {
      look->isDirectory = true;
      return kOsOk;
    }
    DWORD attributes = GetFileAttributesW(wide);
    if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
    look->isLink = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    look->isDirectory =
        !look->isLink && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return kOsOk;
  }

  OsCode FreeSpace(const char* path, uint64_t* bytes) override {
    wchar_t wide[kWideMax];
    if (OsCode code = Wide(path, wide)) return code;
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExW(wide, &available, nullptr, nullptr))
      return LastError();
    *bytes = available.QuadPart;
    return kOsOk;
  }

  OsCode SpaceTaken(const char* path, uint64_t* bytes) override {
    wchar_t wide[kWideMax];
    if (OsCode code = Wide(path, wide)) return code;
    // What the file takes, holes and compression counted out.
    DWORD high = 0;
    SetLastError(0);
    DWORD low = GetCompressedFileSizeW(wide, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR)
      return LastError();
    *bytes = (static_cast<uint64_t>(high) << 32) | low;
    return kOsOk;
  }

  OsCode TakeLock(const char* path, FileRef* file) override {
    wchar_t wide[kWideMax];
    if (OsCode code = Wide(path, wide)) return code;
    HANDLE h = CreateFileW(wide, GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastError();
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) {
      OsCode code = LastError();
      CloseHandle(h);
      return code;
    }
    if (GetFileType(h) != FILE_TYPE_DISK ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      CloseHandle(h);
      return ERROR_ACCESS_DENIED;
    }
    file->handle = reinterpret_cast<intptr_t>(h);
    // A range far past anything written, so that the holder's words stay
    // readable to the run that is refused.
    OVERLAPPED at{};
    at.OffsetHigh = 0x40000000;
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                    1, 0, &at)) {
      DWORD code = GetLastError();
      return code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING
                 ? static_cast<OsCode>(ERROR_SHARING_VIOLATION)
                 : static_cast<OsCode>(code ? code : ERROR_GEN_FAILURE);
    }
    return kOsOk;
  }

  // Windows locks no directory, so the lock is a pair of named kernel
  // objects for the directory's identity (volume and file index, so that
  // two names for one directory are one): "E" while someone holds it
  // exclusively, "U" while someone holds it shared. Each lives while a
  // handle to it is open, and dies with the last, however its process
  // ends; none is handed to a program started (see Start). Each side makes
  // its own object first and only then looks for the other's, so of two
  // runs starting at once at least one sees the other: both may be
  // refused, never both let through.
  OsCode LockDirectory(const char* path, bool exclusive,
                       FileRef* lock) override {
    lock->handle = -1;
    wchar_t wide[kWideMax];
    if (OsCode code = Wide(path, wide)) return code;
    FileFacts facts;
    if (OsCode code = DirectoryIdentity(wide, &facts)) return code;
    const uint64_t identity[2] = {facts.volume, facts.index};
    bool global = true;
    HANDLE mine = nullptr;
    bool existed = false;
    if (OsCode code = MakeLockObject(exclusive ? L'E' : L'U', identity,
                                     &global, &mine, &existed))
      return code;
    // An exclusive holder is alone: anyone else's E, or any U, means
    // another run has it. A shared one minds an E only. Each is looked for
    // in both namespaces, but for the object just made, of which
    // `existed` has told.
    bool taken = exclusive && existed;
    OsCode code = kOsOk;
    for (wchar_t kind : {L'E', L'U'}) {
      if (kind == L'U' && !exclusive) break;
      for (bool inGlobal : {true, false}) {
        if (taken || code) break;
        if (kind == (exclusive ? L'E' : L'U') && inGlobal == global) continue;
        code = LockObjectExists(kind, identity, inGlobal, &taken);
      }
    }
    if (taken) code = ERROR_SHARING_VIOLATION;
    if (code) {
      CloseHandle(mine);
      return code;
    }
    lock->handle = reinterpret_cast<intptr_t>(mine);
    return kOsOk;
  }

  uint64_t ProcessId() override { return GetCurrentProcessId(); }

  OsCode FlushDirectory(const char* path) override {
    // NTFS keeps its names in its journal, and a flush of a file commits
    // that; a directory is flushed besides where that can be had cheaply,
    // for the file systems that keep no journal (FAT on a stick).
    wchar_t wide[kWideMax];
    if (OsCode code = Wide(path, wide)) return code;
    HANDLE h = CreateFileW(wide, GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE |
                               FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      OsCode code = LastError();
      // The directory is there, but not to be written as a whole by us.
      return code == ERROR_ACCESS_DENIED ? kOsOk : code;
    }
    BY_HANDLE_FILE_INFORMATION info;
    OsCode code = kOsOk;
    if (!GetFileInformationByHandle(h, &info)) {
      code = LastError();
    } else if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      code = ERROR_DIRECTORY;
    } else if (!FlushFileBuffers(h)) {
      code = LastError();
      // A file system that cannot flush a directory has nothing more to do.
      if (code == ERROR_ACCESS_DENIED || code == ERROR_INVALID_FUNCTION ||
          code == ERROR_NOT_SUPPORTED)
        code = kOsOk;
    }
    CloseHandle(h);
    return code;
  }

  OsCode FullPath(const char* name, char* out, size_t cap) override {
    out[0] = '\0';
    if (name[0] == '\0') return kOsFileNotFound;
    // The names alone: links and junctions are not followed here, nor short
    // (8.3) names made long; only "." and ".." go, and "/" becomes "\".
    wchar_t wide[kWideMax];
    if (OsCode code = Wide(name, wide)) return code;
    wchar_t full[kWideMax];
    DWORD n = GetFullPathNameW(wide, kWideMax, full, nullptr);
    if (n == 0) return LastError();
    if (n >= kWideMax) return kOsFilenameTooLong;  // the size it would need
    // A directory named with a separator at its end is the same directory
    // without it, but for a root ("C:\", "\\server\share\").
    while (n > 1 && full[n - 1] == L'\\' && full[n - 2] != L':' &&
           full[n - 2] != L'\\')
      --n;
    bool whole;
    size_t length = Narrow(full, n, out, cap, &whole);
    out[whole ? length : 0] = '\0';
    return whole ? kOsOk : kOsFilenameTooLong;
  }

  OsCode Close(FileRef file) override {
    return CloseHandle(AsHandle(file)) ? kOsOk : LastError();
  }

  OsCode ConsoleWrite(ConsoleText kind, const char* bytes, size_t n,
                      size_t* shown) override {
    *shown = 0;
    if (kind == ConsoleText::Progress) {
      // Only ever written to a console (see ProgressIsShown).
      if (!errorConsole_) return ERROR_INVALID_HANDLE;
      return WriteWide(stderr_, kProgramCodePage, bytes, n, shown);
    }
    if (stdout_ == nullptr || stdout_ == INVALID_HANDLE_VALUE)
      return ERROR_INVALID_HANDLE;
    if (kind == ConsoleText::Report) {
      // One write: the report must not be split up by anything.
      DWORD put = 0;
      if (!WriteFile(stdout_, bytes, static_cast<DWORD>(n), &put, nullptr))
        return LastError();
      *shown = put;
      return put == n ? kOsOk : ERROR_WRITE_FAULT;
    }
    if (kind == ConsoleText::Name && unicode_)
      return WriteName(bytes, n, shown);
    if (!console_) return WriteAll(bytes, n, shown);
    // On the console the text goes as characters, so the Polish letters show
    // right whatever code page the console is set to.
    UINT codePage = kind == ConsoleText::Program ? kProgramCodePage
                    : kind == ConsoleText::Utf8  ? CP_UTF8
                    : oemNames_                  ? CP_OEMCP
                                                 : CP_ACP;
    return WriteWide(stdout_, codePage, bytes, n, shown);
  }

  // A console, a character device or a pipe is watched or paced as it is
  // written; a disk file is not. Unknown counts as watched: one dot a write
  // is right everywhere, only slower.
  bool ConsoleIsLive() override {
    return console_ || GetFileType(stdout_) != FILE_TYPE_DISK;
  }

  // A console handle, not a pipe, a file or the null device.
  bool OutputIsTerminal() override { return console_; }

  bool InputIsTerminal() override {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode;
    return input != nullptr && input != INVALID_HANDLE_VALUE &&
           GetConsoleMode(input, &mode);
  }

  OsCode ReadInputLine(char* out, size_t cap, size_t* n,
                       bool* ended) override {
    *n = 0;
    *ended = false;
    out[0] = '\0';
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE)
      return ERROR_INVALID_HANDLE;
    DWORD mode;
    if (GetConsoleMode(input, &mode))
      return ReadConsoleLine(input, out, cap, n, ended);
    // Redirected input is taken as the exact bytes, as redirected output
    // is written: code page 852 already. One byte a read, so that nothing
    // past the line is taken from whoever reads the input next.
    bool any = false;
    bool cut = false;
    size_t length = 0;
    for (;;) {
      char c;
      DWORD got = 0;
      if (!ReadFile(input, &c, 1, &got, nullptr)) {
        if (GetLastError() != ERROR_BROKEN_PIPE) return LastError();
        got = 0;  // the writer has gone: the end of the input
      }
      if (got == 0) {
        if (!any) *ended = true;
        break;
      }
      any = true;
      if (c == '\n') break;
      if (length < cap) {
        out[length++] = c;
      } else {
        cut = true;
      }
    }
    if (!cut && length > 0 && out[length - 1] == '\r') --length;
    out[length] = '\0';
    *n = length;
    return kOsOk;
  }

  // A directory open is its path and the search begun in it: the listing
  // comes in large pieces with only the attributes the kind needs. Its
  // files are opened by the whole path: the Win32 calls open nothing
  // relative to a directory's handle. The directory itself is held open
  // meanwhile without sharing its deletion, so that it cannot be renamed,
  // nor anything put in its place, while its names are opened by path.
  OsCode OpenDirectory(const char* path, DirRef* dir) override {
    auto* open = new (std::nothrow) OpenDir;
    if (!open) return ERROR_NOT_ENOUGH_MEMORY;
    size_t n = 0;
    if (OsCode code = Wide(path, std::strlen(path), open->path,
                           kWideMax - 2, &n)) {
      delete open;
      return code;
    }
    return BeginListing(open, n, false, dir);
  }

  OsCode OpenSubdirectory(DirRef parent, const char* name,
                          DirRef* dir) override {
    auto* open = new (std::nothrow) OpenDir;
    if (!open) return ERROR_NOT_ENOUGH_MEMORY;
    size_t n = 0;
    // Room is left for the listing's "\*".
    if (OsCode code = PathIn(parent, name, 2, open->path, &n)) {
      delete open;
      return code;
    }
    return BeginListing(open, n, true, dir);
  }

  OsCode ReadDirectory(DirRef dir,
                       bool (*visit)(const char*, EntryKind, void*),
                       void* ctx) override {
    auto* open = reinterpret_cast<OpenDir*>(dir.handle);
    if (open->search == INVALID_HANDLE_VALUE) return kOsOk;
    WIN32_FIND_DATAW& found = open->found;
    OsCode code = kOsOk;
    // A name of the listing in the program's form; each fits whole.
    char name[sizeof found.cFileName / sizeof found.cFileName[0] * 3 + 1];
    do {
      DWORD attributes = found.dwFileAttributes;
      name[Narrow(found.cFileName, wcslen(found.cFileName), name,
                  sizeof name - 1)] = '\0';
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 ||
          (attributes & kVolumeLabel))
        continue;
      EntryKind kind = EntryKind::File;
      if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        // A junction or a directory link: never followed.
        kind = attributes & FILE_ATTRIBUTE_REPARSE_POINT
                   ? EntryKind::LinkedDirectory
                   : EntryKind::Directory;
      } else if (attributes & FILE_ATTRIBUTE_DEVICE) {
        kind = EntryKind::Other;
      } else if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        kind = EntryKind::LinkedFile;  // a symbolic link to a file
      }
      if (!visit(name, kind, ctx)) {
        EndSearch(open);
        return kOsOk;
      }
    } while (FindNextFileW(open->search, &found));
    if (GetLastError() != ERROR_NO_MORE_FILES) code = LastError();
    EndSearch(open);
    return code;
  }

  OsCode OpenInDirectory(DirRef dir, const char* name, TOpenMode mode,
                         FileRef* file, FileFacts* facts) override {
    // Each call its own copy: the directory's files open at once.
    wchar_t path[kWideMax];
    size_t n = 0;
    if (OsCode code = PathIn(dir, name, 0, path, &n)) return code;
    // Never through a link: the listing said a file, and a symbolic link
    // or junction put in its place since must not lead the open elsewhere.
    // The name itself is opened, and a link is refused as a loop of names
    // is on POSIX.
    BY_HANDLE_FILE_INFORMATION info;
    if (OsCode code = OpenFile(path, mode, file, &info,
                               FILE_ATTRIBUTE_NORMAL |
                                   FILE_FLAG_OPEN_REPARSE_POINT))
      return code;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      FILE_ATTRIBUTE_TAG_INFO tag;
      bool link = !GetFileInformationByHandleEx(AsHandle(*file),
                                                FileAttributeTagInfo, &tag,
                                                sizeof tag) ||
                  IsReparseTagNameSurrogate(tag.ReparseTag);
      CloseHandle(AsHandle(*file));
      if (link) return ERROR_CANT_RESOLVE_FILENAME;
      // Another kind (a deduplicated or cloud file) is read through its
      // filter, as any open does; it must still be the file looked at.
      BY_HANDLE_FILE_INFORMATION again;
      if (OsCode code = OpenFile(path, mode, file, &again)) return code;
      if (again.dwVolumeSerialNumber != info.dwVolumeSerialNumber ||
          again.nFileIndexHigh != info.nFileIndexHigh ||
          again.nFileIndexLow != info.nFileIndexLow) {
        CloseHandle(AsHandle(*file));
        return ERROR_CANT_RESOLVE_FILENAME;
      }
      info = again;
    }
    *facts = FactsOf(info);
    return kOsOk;
  }

  OsCode CloseDirectory(DirRef dir) override {
    auto* open = reinterpret_cast<OpenDir*>(dir.handle);
    EndSearch(open);
    if (open->held != INVALID_HANDLE_VALUE) CloseHandle(open->held);
    delete open;
    return kOsOk;
  }

  bool ProgressIsShown() override { return errorConsole_; }

  uint64_t Milliseconds() override { return GetTickCount64(); }

  size_t NameToUtf8(const char* name, size_t n, char* out,
                    size_t cap) override {
    // WTF-8 is UTF-8 already but for a lone surrogate, which stays as it
    // is for the caller to tell.
    if (unicode_) return CutWhole(name, n, out, cap);
    // Names are in the code page the file calls were set to.
    static wchar_t wide[MAX_PATH * 4];
    int count = n == 0 ? 0
                       : MultiByteToWideChar(oemNames_ ? CP_OEMCP : CP_ACP, 0,
                                             name, static_cast<int>(n), wide,
                                             MAX_PATH * 4);
    int bytes = count <= 0 ? 0
                           : WideCharToMultiByte(CP_UTF8, 0, wide, count, out,
                                                 static_cast<int>(cap),
                                                 nullptr, nullptr);
    if (bytes <= 0) return CopyCut(name, n, out, cap);
    out[bytes] = '\0';
    return static_cast<size_t>(bytes);
  }

  size_t NameAsPerstamTakesIt(const char* name, size_t n, char* out,
                              size_t cap, size_t* taken) override {
    if (!unicode_)
      return Platform::NameAsPerstamTakesIt(name, n, out, cap, taken);
    // As perstam's Argument gets it: the command line in the ANSI code
    // page, then, beside a DOS console, that turned into the OEM one.
    size_t put = 0, at = 0;
    while (at < n) {
      uint32_t code;
      size_t step = NextWtf8(name + at, n - at, &code);
      wchar_t units[2];
      int count = step == 0 ? 0 : static_cast<int>(PutUnits(code, units));
      if (step == 0) step = 1;
      char ansi[8], bytes[8];
      // A look-alike ("l" for "\u0142") would name another file than
      // the one meant: "?" instead, which perstam's rules refuse.
      BOOL lacked = FALSE;
      int length = count == 0 ? 0
                              : WideCharToMultiByte(CP_ACP,
                                                    WC_NO_BEST_FIT_CHARS,
                                                    units, count, ansi,
                                                    sizeof ansi, nullptr,
                                                    &lacked);
      if (length > 0 && !lacked && oemNames_) {
        count = MultiByteToWideChar(CP_ACP, 0, ansi, length, units, 2);
        length = count <= 0 ? 0
                            : WideCharToMultiByte(CP_OEMCP,
                                                  WC_NO_BEST_FIT_CHARS,
                                                  units, count, bytes,
                                                  sizeof bytes, nullptr,
                                                  &lacked);
      } else if (length > 0) {
        std::memcpy(bytes, ansi, static_cast<size_t>(length));
      }
      if (length <= 0 || lacked) {
        bytes[0] = '?';
        length = 1;
      }
      if (cap - put < static_cast<size_t>(length)) break;
      std::memcpy(out + put, bytes, static_cast<size_t>(length));
      put += static_cast<size_t>(length);
      at += step;
    }
    *taken = at;
    return put;
  }

  OsCode RunProgram(const char* program, const char* const* arguments,
                    size_t argumentCount, const char* directory,
                    ProgramRun* run) override {
    StartOutput(run);
    // The longest command line the system takes; the program's own name
    // goes first, as a shell puts it.
    static char line[32768];
    line[0] = '\0';
    Quoting quoting = AppendCommandLineArgument(line, sizeof line, program);
    for (size_t i = 0; i < argumentCount && quoting == Quoting::Done; ++i)
      quoting = AppendCommandLineArgument(line, sizeof line, arguments[i]);
    if (quoting == Quoting::CannotCarry) return ERROR_INVALID_PARAMETER;
    if (quoting == Quoting::TooLong) return ERROR_FILENAME_EXCED_RANGE;
    // The line, the program and the directory as the system takes them.
    static wchar_t wideLine[sizeof line];
    wchar_t wideProgram[kWideMax], wideDirectory[kWideMax];
    size_t units;
    if (OsCode code = Wide(line, std::strlen(line), wideLine, sizeof line,
                           &units))
      return code;
    if (OsCode code = Wide(program, wideProgram)) return code;
    if (OsCode code = Wide(directory, wideDirectory)) return code;

    // Only the child's ends are inheritable, and only they are handed on.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr,
                                    TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) return LastError();
    HANDLE input = INVALID_HANDLE_VALUE;
    OsCode code = kOsOk;
    if (!SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0)) {
      code = LastError();
    } else {
      input = CreateFileW(L"NUL", GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                          OPEN_EXISTING, 0, nullptr);
      if (input == INVALID_HANDLE_VALUE) code = LastError();
    }
    PROCESS_INFORMATION process{};
    if (code == kOsOk)
      code = Start(wideProgram, wideLine, wideDirectory, input, writeEnd,
                   &process);
    // The child holds its own copies now; ours would keep the pipe from
    // ever ending.
    CloseHandle(writeEnd);
    if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
    if (code != kOsOk) {
      CloseHandle(readEnd);
      return code;
    }
    CloseHandle(process.hThread);
    // Read to the end, which comes when every holder of the write end has
    // closed it. A failed read closes our end, so that a child still
    // writing fails rather than waits for ever.
    char piece[4096];
    for (;;) {
      DWORD got = 0;
      if (!ReadFile(readEnd, piece, sizeof piece, &got, nullptr)) {
        if (GetLastError() != ERROR_BROKEN_PIPE) code = LastError();
        break;
      }
      KeepOutput(run, piece, got);
    }
    CloseHandle(readEnd);
    DWORD exitCode = 0;
    if (WaitForSingleObject(process.hProcess, INFINITE) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process.hProcess, &exitCode)) {
      code = LastError();
    }
    CloseHandle(process.hProcess);
    run->exitCode = exitCode;
    EndOutput(run);
    return code;
  }

  void CatchInterrupt() override { InterlockedExchange(&catching, 1); }

  bool Interrupted() override {
    return InterlockedCompareExchange(&interrupted, 0, 0) != 0;
  }

  // Windows opens nothing relative to a handle, and a file held open
  // without its deletion shared can be neither renamed nor replaced: the
  // directory is held so (see OpenDirectory), and so is the file, so the
  // name the program opens in the directory can only be the file, once
  // it is seen to be. It is held for its attributes only: the program
  // may still open it as it likes, exclusively too.
  OsCode RunProgramOnFile(const char* program, DirRef dir, const char* name,
                          const FileFacts& identity,
                          ProgramRun* run) override {
    StartOutput(run);
    auto* open = reinterpret_cast<OpenDir*>(dir.handle);
    wchar_t path[kWideMax];
    size_t n = 0;
    if (OsCode code = PathIn(dir, name, 0, path, &n)) return code;
    HANDLE named = CreateFileW(path, FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                               nullptr);
    if (named == INVALID_HANDLE_VALUE) return LastError();
    BY_HANDLE_FILE_INFORMATION info;
    bool same = GetFileInformationByHandle(named, &info) &&
                !(info.dwFileAttributes &
                  (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) &&
                FactsOf(info).volume == identity.volume &&
                FactsOf(info).index == identity.index;
    OsCode code = ERROR_CANT_RESOLVE_FILENAME;
    if (same) {
      static char directory[kWideMax * 3 + 1];
      directory[Narrow(open->path, open->length, directory,
                       sizeof directory - 1)] = '\0';
      const char* const arguments[] = {name};
      code = RunProgram(program, arguments, 1, directory, run);
    }
    CloseHandle(named);
    return code;
  }

  void Exit(int code) override { ExitProcess(static_cast<UINT>(code)); }

 private:
  static constexpr size_t kArgumentMax = MAX_PATH;

  // Starts the program with these standard handles, handing on no other
  // handle of ours, even one another part of the process made inheritable.
  static OsCode Start(const wchar_t* program, wchar_t* line,
                      const wchar_t* directory, HANDLE input, HANDLE output,
                      PROCESS_INFORMATION* process) {
    HANDLE handed[2] = {input, output};
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    alignas(16) static char listSpace[256];
    auto* list =
        reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listSpace);
    if (size > sizeof listSpace) return ERROR_NOT_ENOUGH_MEMORY;
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size))
      return LastError();
    OsCode code = kOsOk;
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                   handed, sizeof handed, nullptr, nullptr)) {
      code = LastError();
    } else {
      STARTUPINFOEXW startup{};
      startup.StartupInfo.cb = sizeof startup;
      startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
      startup.StartupInfo.hStdInput = input;
      startup.StartupInfo.hStdOutput = output;
      startup.StartupInfo.hStdError = output;
      startup.lpAttributeList = list;
      if (!CreateProcessW(program, line, nullptr, nullptr, TRUE,
                          EXTENDED_STARTUPINFO_PRESENT |
                              // Ctrl+C passes it by: it finishes its file.
                              CREATE_NEW_PROCESS_GROUP,
                          nullptr, directory,
                          &startup.StartupInfo, process))
        code = LastError();
    }
    DeleteProcThreadAttributeList(list);
    return code;
  }

  // Which directory `path` itself is, its volume and file index (a
  // junction or link there is refused, 1921; see IsDriveRoot).
  static OsCode DirectoryIdentity(const wchar_t* path, FileFacts* facts) {
    HANDLE h = CreateFileW(path, FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE |
                               FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS |
                               FILE_FLAG_OPEN_REPARSE_POINT,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastError();
    BY_HANDLE_FILE_INFORMATION info;
    OsCode code = GetFileInformationByHandle(h, &info) ? kOsOk : LastError();
    CloseHandle(h);
    if (code) return code;
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      return ERROR_DIRECTORY;
    if (!IsDriveRoot(path) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
      return ERROR_CANT_RESOLVE_FILENAME;
    *facts = FactsOf(info);
    return kOsOk;
  }

  // The name of a directory's lock object of `kind` (E or U), in the
  // machine's namespace or the session's.
  static void LockObjectName(wchar_t kind, const uint64_t identity[2],
                             bool global, wchar_t (&name)[64]) {
    const wchar_t* start = global ? L"Global\\kprnapraw-" : L"Local\\kprnapraw-";
    size_t n = wcslen(start);
    std::wmemcpy(name, start, n);
    name[n++] = kind;
    // The volume's serial number in 8 hexadecimal digits, the index in 16.
    for (int part = 0; part < 2; ++part) {
      name[n++] = L'-';
      for (int shift = part == 0 ? 28 : 60; shift >= 0; shift -= 4)
        name[n++] = L"0123456789abcdef"[(identity[part] >> shift) & 0xF];
    }
    name[n] = L'\0';
  }

  // Makes, or opens where it is there, the lock object of `kind` for the
  // identity, into *made; *existed tells which. In the machine's
  // namespace, so that runs in every session (a service's, another
  // user's over Remote Desktop) meet; where the user may not make objects
  // there (without the right to make global objects, which
  // administrators and services have), in the session's, *global then
  // false. Anyone may open the object to see that it is there, and no
  // more, so an object another user made is seen as well.
  static OsCode MakeLockObject(wchar_t kind, const uint64_t identity[2],
                               bool* global, HANDLE* made, bool* existed) {
    SECURITY_ATTRIBUTES seen{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"D:(A;;0x00100000;;;WD)", SDDL_REVISION_1,
            &seen.lpSecurityDescriptor, nullptr))
      return LastError();
    OsCode code = kOsOk;
    for (bool inGlobal : {true, false}) {
      wchar_t name[64];
      LockObjectName(kind, identity, inGlobal, name);
      *made = CreateMutexExW(&seen, name, 0, SYNCHRONIZE);
      code = *made ? kOsOk : LastError();
      *existed = *made && GetLastError() == ERROR_ALREADY_EXISTS;
      *global = inGlobal;
      // Access is refused to a SYNCHRONIZE open of our own kind of
      // object only where the namespace is closed to this user.
      if (code != ERROR_ACCESS_DENIED) break;
    }
    LocalFree(seen.lpSecurityDescriptor);
    // Another kind of object under the name: someone keeps it taken.
    if (code == ERROR_INVALID_HANDLE) code = ERROR_SHARING_VIOLATION;
    return code;
  }

  // Whether the lock object of `kind` for the identity is there, in the
  // machine's namespace or the session's. One that may not be opened, or
  // is of another kind, is there all the same.
  static OsCode LockObjectExists(wchar_t kind, const uint64_t identity[2],
                                 bool global, bool* there) {
    wchar_t name[64];
    LockObjectName(kind, identity, global, name);
    HANDLE h = OpenMutexW(SYNCHRONIZE, FALSE, name);
    if (h) {
      CloseHandle(h);
      *there = true;
      return kOsOk;
    }
    DWORD code = GetLastError();
    *there = code == ERROR_ACCESS_DENIED || code == ERROR_INVALID_HANDLE;
    return *there || code == ERROR_FILE_NOT_FOUND ? kOsOk : LastError();
  }

  // A directory opened: its path with a separator after it, and the
  // search, until its end.
  struct OpenDir {
    wchar_t path[kWideMax];
    size_t length = 0;
    HANDLE search = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW found;
    HANDLE held = INVALID_HANDLE_VALUE;  // the directory itself
  };

  // The path of `name` in the open directory `dir` (the directory's path
  // and its separator, then the name) into `out`, with `spare` units left
  // unused past its end; *n is its length. `out` may be a new directory's
  // own path, never `dir`'s.
  OsCode PathIn(DirRef dir, const char* name, size_t spare,
                wchar_t (&out)[kWideMax], size_t* n) const {
    const auto* open = reinterpret_cast<const OpenDir*>(dir.handle);
    std::memcpy(out, open->path, open->length * sizeof out[0]);
    size_t units = 0;
    if (OsCode code = Wide(name, std::strlen(name), out + open->length,
                           kWideMax - spare - open->length, &units))
      return code;
    *n = open->length + units;
    return kOsOk;
  }

  // Holds the directory open->path[0, n) and begins its search; with
  // `noLink`, a junction or link under the name is refused (1921) rather
  // than followed.
  static OsCode BeginListing(OpenDir* open, size_t n, bool noLink,
                             DirRef* dir) {
    open->path[n] = L'\0';
    open->held = CreateFileW(
        open->path, FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS |
            (noLink ? FILE_FLAG_OPEN_REPARSE_POINT : 0),
        nullptr);
    OsCode openError =
        open->held == INVALID_HANDLE_VALUE ? LastError() : kOsOk;
    BY_HANDLE_FILE_INFORMATION info{};
    bool directory = open->held != INVALID_HANDLE_VALUE &&
                     GetFileInformationByHandle(open->held, &info) &&
                     (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    if (!directory && open->held != INVALID_HANDLE_VALUE) {
      CloseHandle(open->held);
      open->held = INVALID_HANDLE_VALUE;
    }
    // A root named is taken as the search finds it, and fails as it does.
    if (noLink && !directory) {
      OsCode code = openError ? openError : ERROR_DIRECTORY;
      delete open;
      return code;
    }
    if (noLink && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      CloseHandle(open->held);
      delete open;
      return ERROR_CANT_RESOLVE_FILENAME;
    }
    bool separator = n > 0 && (open->path[n - 1] == L'\\' ||
                               open->path[n - 1] == L'/' ||
                               open->path[n - 1] == L':');
    if (!separator) open->path[n++] = L'\\';
    open->length = n;
    open->path[n] = L'*';
    open->path[n + 1] = L'\0';
    open->search = FindFirstFileExW(open->path, FindExInfoBasic, &open->found,
                                    FindExSearchNameMatch, nullptr,
                                    FIND_FIRST_EX_LARGE_FETCH);
    open->path[n] = L'\0';
    if (open->search == INVALID_HANDLE_VALUE) {
      OsCode code = LastError();
      // An empty drive's root has not even "." to list.
      if (code != ERROR_FILE_NOT_FOUND) {
        if (open->held != INVALID_HANDLE_VALUE) CloseHandle(open->held);
        delete open;
        return code;
      }
    }
    dir->handle = reinterpret_cast<intptr_t>(open);
    return kOsOk;
  }

  static void EndSearch(OpenDir* open) {
    if (open->search != INVALID_HANDLE_VALUE) FindClose(open->search);
    open->search = INVALID_HANDLE_VALUE;
  }

  static OsCode Seek(FileRef file, uint64_t offset) {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(AsHandle(file), to, nullptr, FILE_BEGIN)
               ? kOsOk
               : LastError();
  }

  // A line typed at the console, read as characters and turned into code
  // page 852, as the program's text goes out the other way; a character
  // 852 lacks becomes "?". The console's own editing makes the line; Ctrl+Z
  // alone on it, as the system's own programs take it, ends the input.
  static OsCode ReadConsoleLine(HANDLE input, char* out, size_t cap,
                                size_t* n, bool* ended) {
    static wchar_t line[1024];
    size_t length = 0;
    bool any = false;
    bool cut = false;
    for (;;) {
      // One character a read: the console hands out the rest of the line,
      // and of any lines typed ahead, to the next reads.
      wchar_t c;
      DWORD got = 0;
      if (!ReadConsoleW(input, &c, 1, &got, nullptr)) return LastError();
      if (got == 0) {
        if (!any) *ended = true;
        break;
      }
      any = true;
      if (c == L'\n') break;
      if (length < sizeof line / sizeof line[0]) {
        line[length++] = c;
      } else {
        cut = true;
      }
    }
    if (!cut && length > 0 && line[length - 1] == L'\r') --length;
    if (length == 1 && line[0] == L'\x1A') {
      *ended = true;
      return kOsOk;
    }
    // At most one byte a unit of UTF-16 in code page 852 (a character it
    // lacks is "?"), so `length` units fit in as many bytes; a surrogate
    // pair is not split at the cut.
    if (length > cap) {
      length = cap;
      wchar_t last = length > 0 ? line[length - 1] : 0;
      if (last >= 0xD800 && last < 0xDC00) --length;
    }
    if (length == 0) return kOsOk;
    int bytes = WideCharToMultiByte(kProgramCodePage, 0, line,
                                    static_cast<int>(length), out,
                                    static_cast<int>(length), "?", nullptr);
    if (bytes <= 0) return LastError();
    out[bytes] = '\0';
    *n = static_cast<size_t>(bytes);
    return kOsOk;
  }

  OsCode WriteAll(const char* p, size_t n, size_t* done) {
    OsCode code = TransferAll(n, done, [&](size_t at, DWORD want, DWORD* put) {
      return WriteFile(stdout_, p + at, want, put, nullptr);
    });
    if (code != kOsOk) return code;
    return *done == n ? kOsOk : ERROR_WRITE_FAULT;  // a write that took nothing
  }

  // `shown` counts the bytes whose characters went out.
  OsCode WriteWide(HANDLE out, UINT codePage, const char* bytes, size_t n,
                   size_t* shown) {
    // In pieces through a fixed buffer: the code pages met here give at most
    // one character per byte, and a piece never splits a double-byte
    // character (only a name in an Asian ANSI code page has them).
    static wchar_t wide[256];
    UINT leadBytes = codePage == CP_OEMCP ? GetOEMCP()
                     : codePage == CP_ACP ? GetACP()
                                          : codePage;
    while (n > 0) {
      size_t piece = 0;
      while (piece < n) {
        size_t step =
            IsDBCSLeadByteEx(leadBytes, static_cast<BYTE>(bytes[piece])) ? 2
                                                                          : 1;
        if (piece + step > 256) break;
        piece += step;
      }
      // Nor a UTF-8 sequence: a piece ends before a continuation byte.
      if (codePage == CP_UTF8 && piece < n) {
        size_t whole = piece;
        while (whole > 0 && (static_cast<BYTE>(bytes[whole]) & 0xC0) == 0x80)
          --whole;
        if (whole > 0) piece = whole;
      }
      if (piece > n) piece = n;  // a lead byte ending the text stands alone
      int count = MultiByteToWideChar(codePage, 0, bytes,
                                      static_cast<int>(piece), wide, 256);
      if (count <= 0) return LastError();
      size_t put;
      OsCode code = TransferAll(
          static_cast<size_t>(count), &put,
          [&](size_t at, DWORD want, DWORD* put) {
            return WriteConsoleW(out, wide + at, want, put, nullptr);
          });
      if (code != kOsOk || put != static_cast<size_t>(count)) {
        // The bytes of the characters that went out.
        size_t at = 0;
        for (size_t chars = 0; at < piece && chars < put; ++chars)
          at += IsDBCSLeadByteEx(leadBytes, static_cast<BYTE>(bytes[at])) &&
                        at + 1 < piece
                    ? 2
                    : 1;
        *shown += at;
        return code != kOsOk ? code : ERROR_WRITE_FAULT;
      }
      *shown += piece;
      bytes += piece;
      n -= piece;
    }
    return kOsOk;
  }

  // The argument converted from the ANSI to the OEM code page, in place; a
  // name keeps its length in the single-byte code pages.
  static size_t AnsiToOem(char* text, size_t n) {
    if (n == 0) return 0;
    static wchar_t wide[kArgumentMax];
    static char oem[kArgumentMax * 2];
    int count = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(n),
                                    wide, kArgumentMax);
    if (count <= 0) return n;  // left as the system gave it
    int bytes = WideCharToMultiByte(CP_OEMCP, 0, wide, count, oem,
                                    sizeof oem, nullptr, nullptr);
    if (bytes <= 0) return n;
    size_t stored = static_cast<size_t>(bytes) < kArgumentMax
                        ? static_cast<size_t>(bytes)
                        : kArgumentMax;
    std::memcpy(text, oem, stored);
    text[stored] = '\0';
    return stored;
  }

  const char* SelfPath() {
    static wchar_t wide[kWideMax];
    DWORD n = GetModuleFileNameW(nullptr, wide, kWideMax);
    if (n >= kWideMax) n = 0;  // failed (0), or cut short
    bool whole;
    size_t length = Narrow(wide, n, self_, sizeof self_ - 1, &whole);
    self_[whole ? length : 0] = '\0';
    return self_;
  }

  // The command line in the program's form: WTF-8, or as the system keeps
  // it in the ANSI code page.
  const char* CommandLine() {
    if (!unicode_) return GetCommandLineA();
    static char line[32768 * 3 + 1];
    const wchar_t* wide = GetCommandLineW();
    bool whole;
    line[UnitsToWtf8(wide, wcslen(wide), line, sizeof line - 1, &whole)] =
        '\0';
    return line;
  }

  // The code page names are held in when they are not WTF-8 (see Start).
  UINT NameCodePage() const { return oemNames_ ? CP_OEMCP : CP_ACP; }

  // Name[0, n) as the wide calls take it, NUL-ended, into out (room for
  // `cap` units with the NUL); *units tells how many stand before the NUL.
  // 123 (an invalid name) for bytes that are no WTF-8, 206 for a name that
  // does not fit.
  OsCode Wide(const char* name, size_t n, wchar_t* out, size_t cap,
              size_t* units) const {
    *units = 0;
    if (cap == 0) return kOsFilenameTooLong;
    if (unicode_) {
      switch (Wtf8ToUnits(name, n, out, cap - 1, units)) {
        case Wtf8Result::Done: break;
        case Wtf8Result::NotWtf8: return ERROR_INVALID_NAME;
        case Wtf8Result::TooLong: return kOsFilenameTooLong;
      }
    } else if (n > 0) {
      int count = MultiByteToWideChar(NameCodePage(), 0, name,
                                      static_cast<int>(n), out,
                                      static_cast<int>(cap - 1));
      if (count <= 0)
        return GetLastError() == ERROR_INSUFFICIENT_BUFFER
                   ? kOsFilenameTooLong
                   : LastError();
      *units = static_cast<size_t>(count);
    }
    out[*units] = L'\0';
    return kOsOk;
  }

  OsCode Wide(const char* name, wchar_t (&out)[kWideMax]) const {
    size_t units;
    return Wide(name, std::strlen(name), out, kWideMax, &units);
  }

  // Units name[0, n) (at most kWideMax) in the program's form into out
  // (room for `cap` bytes; no NUL added), cut between characters; *whole
  // tells whether all of it went. In a code page a character it lacks
  // becomes what the ANSI calls make of it ("?"): perstam's old rule.
  size_t Narrow(const wchar_t* name, size_t n, char* out, size_t cap,
                bool* whole = nullptr) const {
    bool all = true;
    size_t length = 0;
    if (unicode_) {
      length = UnitsToWtf8(name, n, out, cap, &all);
    } else if (n > 0) {
      char buffer[kNarrowMax];
      int bytes = WideCharToMultiByte(NameCodePage(), 0, name,
                                      static_cast<int>(n), buffer,
                                      sizeof buffer, nullptr, nullptr);
      size_t got = bytes > 0 ? static_cast<size_t>(bytes) : 0;
      all = got > 0 && got <= cap;
      length = got < cap ? got : cap;
      std::memcpy(out, buffer, length);
    }
    if (whole) *whole = all;
    return length;
  }

  // WTF-8 text[0, n) cut to `cap` bytes between characters (a byte that is
  // no WTF-8 counts as one) and NUL-ended: out holds cap + 1.
  static size_t CutWhole(const char* text, size_t n, char* out, size_t cap) {
    size_t length = 0;
    while (length < n) {
      uint32_t code;
      size_t step = NextWtf8(text + length, n - length, &code);
      if (step == 0) step = 1;
      if (cap - length < step) break;
      length += step;
    }
    return CopyCut(text, length, out, cap);
  }

  // A name held as WTF-8, one character at a time: to a console as the
  // character itself, elsewhere in the code page perstam's names are in
  // (OEM beside a DOS console, else ANSI: see Start). What the output
  // cannot carry goes as the escapes of its bytes ("\xd0\xa8"), as a
  // control character does, never as a "?" that could read as another
  // name: a character the code page lacks, a lone surrogate (no character
  // at all), a byte that is no WTF-8. `shown` counts the bytes of the name
  // whose characters went out whole.
  OsCode WriteName(const char* bytes, size_t n, size_t* shown) {
    // Most one character gives: the escapes of four bytes.
    constexpr size_t kMostOut = 16;
    wchar_t wide[256];
    char narrow[256];
    // After each character of the piece: how far the piece's output and
    // the name reach.
    struct Mark {
      size_t out, in;
    } marks[256];
    UINT codePage = oemNames_ ? GetOEMCP() : GetACP();
    size_t at = 0;
    while (at < n) {
      size_t out = 0, count = 0, start = at;
      while (at < n && out + kMostOut <= 256) {
        uint32_t code;
        size_t step = NextWtf8(bytes + at, n - at, &code);
        bool character = step > 0 && !IsSurrogate(code);
        if (step == 0) step = 1;
        if (character && console_) {
          out += PutUnits(code, wide + out);
        } else {
          char coded[kMostOut];
          size_t length = character ? InCodePage(codePage, code, coded) : 0;
          if (length == 0)
            for (size_t k = 0; k < step; ++k)
              length += EscapeByte(static_cast<unsigned char>(bytes[at + k]),
                                   coded + length);
          for (size_t k = 0; k < length; ++k) {
            if (console_) {
              wide[out++] = static_cast<wchar_t>(coded[k]);
            } else {
              narrow[out++] = coded[k];
            }
          }
        }
        at += step;
        marks[count++] = {out, at - start};
      }
      size_t put = 0;
      OsCode code = TransferAll(out, &put, [&](size_t from, DWORD want,
                                               DWORD* moved) {
        return console_ ? WriteConsoleW(stdout_, wide + from, want, moved,
                                        nullptr)
                        : WriteFile(stdout_, narrow + from, want, moved,
                                    nullptr);
      });
      if (code != kOsOk || put != out) {
        for (size_t k = 0; k < count && marks[k].out <= put; ++k)
          *shown = start + marks[k].in;
        return code != kOsOk ? code : ERROR_WRITE_FAULT;
      }
      *shown = at;
    }
    return kOsOk;
  }

  // A character (no surrogate) in code page `codePage` exactly, into out
  // (room for 16); 0 when the code page lacks it, where the system would
  // give "?" or a look-alike ("l" for "\u0142").
  static size_t InCodePage(UINT codePage, uint32_t code, char* out) {
    if (code < 0x80) {
      out[0] = static_cast<char>(code);
      return 1;
    }
    if (codePage == CP_UTF8) return PutWtf8(code, out);
    wchar_t units[2];
    int count = static_cast<int>(PutUnits(code, units));
    BOOL lacked = FALSE;
    int bytes = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, units,
                                    count, out, 16, nullptr, &lacked);
    return bytes > 0 && !lacked ? static_cast<size_t>(bytes) : 0;
  }

  // A character's UTF-16 units into out (room for 2); returns how many.
  static size_t PutUnits(uint32_t code, wchar_t* out) {
    if (code < 0x10000) {
      out[0] = static_cast<wchar_t>(code);
      return 1;
    }
    out[0] = static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10));
    out[1] = static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    return 2;
  }

  HANDLE stdout_ = nullptr;
  bool console_ = false;
  HANDLE stderr_ = nullptr;
  bool errorConsole_ = false;
  bool oemNames_ = false;
  bool unicode_ = false;
  char self_[kNarrowMax];
};

}  // namespace

Platform& NativePlatform() {
  static Win32Platform platform;
  return platform;
}
