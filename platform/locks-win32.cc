// Locks on Windows: a lock file's range, and a directory's lock as named
// kernel objects for its identity, since Windows locks no directory.
#include "platform/platform-win32.h"

#include <sddl.h>

#include <cwchar>
#include <initializer_list>

namespace win32 {

OsCode Win32Platform::TakeLock(const char* path, FileRef* file) {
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
OsCode Win32Platform::LockDirectory(const char* path, bool exclusive,
                                    FileRef* lock) {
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

// Which directory `path` itself is, its volume and file index (a
// junction or link there is refused, 1921; see IsDriveRoot).
OsCode Win32Platform::DirectoryIdentity(const wchar_t* path, FileFacts* facts) {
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
void Win32Platform::LockObjectName(wchar_t kind, const uint64_t identity[2],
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
OsCode Win32Platform::MakeLockObject(wchar_t kind, const uint64_t identity[2],
                                     bool* global, HANDLE* made,
                                     bool* existed) {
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
OsCode Win32Platform::LockObjectExists(wchar_t kind, const uint64_t identity[2],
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

}  // namespace win32
