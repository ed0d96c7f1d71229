// Files on Windows: opening one (a file on a disk only), its size and
// identity, transfers at an offset, flushing, making a new one, the space a
// file takes and the space free, and whether a name is there.
#include "platform/platform-win32.h"

#include <cwchar>

namespace win32 {

bool Win32Platform::FindEntry(const char* name, bool* isDirectory) {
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

OsCode Win32Platform::Open(const char* name, TOpenMode mode, FileRef* file) {
  wchar_t wide[kWideMax];
  if (OsCode code = Wide(name, wide)) return code;
  BY_HANDLE_FILE_INFORMATION info;
  return OpenFile(wide, mode, file, &info);
}

// Open, with what the check of the file learnt about it.
OsCode Win32Platform::OpenFile(const wchar_t* name, TOpenMode mode,
                               FileRef* file, BY_HANDLE_FILE_INFORMATION* info,
                               DWORD flags) {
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
bool Win32Platform::IsDriveRoot(const wchar_t* path) {
  size_t n = wcslen(path);
  return n >= 2 && n <= 3 && path[1] == L':';
}

FileFacts Win32Platform::FactsOf(const BY_HANDLE_FILE_INFORMATION& info) {
  FileFacts facts;
  facts.size = uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow;
  facts.volume = info.dwVolumeSerialNumber;
  facts.index = uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
  facts.links = info.nNumberOfLinks;
  return facts;
}

OsCode Win32Platform::Size(FileRef file, uint64_t* size) {
  LARGE_INTEGER n;
  if (!GetFileSizeEx(AsHandle(file), &n)) return LastError();
  *size = static_cast<uint64_t>(n.QuadPart);
  return kOsOk;
}

OsCode Win32Platform::Facts(FileRef file, FileFacts* facts) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(AsHandle(file), &info)) return LastError();
  *facts = FactsOf(info);
  return kOsOk;
}

// A read that meets the end of the file, or a write that stores nothing,
// ends early: the caller sees the short transfer.
OsCode Win32Platform::ReadAt(FileRef file, uint64_t offset, void* buf, size_t n,
                             size_t* done) {
  *done = 0;
  if (OsCode code = Seek(file, offset)) return code;
  char* p = static_cast<char*>(buf);
  return TransferAll(n, done, [&](size_t at, DWORD want, DWORD* got) {
    return ReadFile(AsHandle(file), p + at, want, got, nullptr);
  });
}

OsCode Win32Platform::WriteAt(FileRef file, uint64_t offset, const void* buf,
                              size_t n, size_t* done) {
  *done = 0;
  if (OsCode code = Seek(file, offset)) return code;
  const char* p = static_cast<const char*>(buf);
  return TransferAll(n, done, [&](size_t at, DWORD want, DWORD* put) {
    return WriteFile(AsHandle(file), p + at, want, put, nullptr);
  });
}

OsCode Win32Platform::Flush(FileRef file) {
  return FlushFileBuffers(AsHandle(file)) ? kOsOk : LastError();
}

OsCode Win32Platform::CreateNew(const char* name, FileRef* file) {
  wchar_t wide[kWideMax];
  if (OsCode code = Wide(name, wide)) return code;
  return CreateNewAt(wide, file);
}

OsCode Win32Platform::CreateNewAt(const wchar_t* wide, FileRef* file) {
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

OsCode Win32Platform::SetSize(FileRef file, uint64_t size) {
  if (size > static_cast<uint64_t>(INT64_MAX))
    return ERROR_INVALID_PARAMETER;
  // The file's pointer is ours alone: every transfer sets it first.
  if (OsCode code = Seek(file, size)) return code;
  return SetEndOfFile(AsHandle(file)) ? kOsOk : LastError();
}

OsCode Win32Platform::FreeSpace(const char* path, uint64_t* bytes) {
  wchar_t wide[kWideMax];
  if (OsCode code = Wide(path, wide)) return code;
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExW(wide, &available, nullptr, nullptr))
    return LastError();
  *bytes = available.QuadPart;
  return kOsOk;
}

OsCode Win32Platform::SpaceTakenIn(DirRef dir, const char* name,
                                   uint64_t* bytes) {
  if (dir.handle == -1) return SpaceTaken(name, bytes);
  // Each call its own copy: asked for several files at once.
  wchar_t path[kWideMax];
  size_t n = 0;
  if (OsCode code = PathIn(dir, name, 0, path, &n)) return code;
  DWORD high = 0;
  SetLastError(0);
  DWORD low = GetCompressedFileSizeW(path, &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR)
    return LastError();
  *bytes = (static_cast<uint64_t>(high) << 32) | low;
  return kOsOk;
}

OsCode Win32Platform::SpaceTaken(const char* path, uint64_t* bytes) {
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

OsCode Win32Platform::Close(FileRef file) {
  return CloseHandle(AsHandle(file)) ? kOsOk : LastError();
}

// A handle's sharing ends with the handle, as the close returns: there is
// nothing to give up ahead of it.
OsCode Win32Platform::Unlock(FileRef) { return kOsOk; }

OsCode Win32Platform::Seek(FileRef file, uint64_t offset) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(AsHandle(file), to, nullptr, FILE_BEGIN)
             ? kOsOk
             : LastError();
}

}  // namespace win32
