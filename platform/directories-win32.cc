// Directories on Windows: making one that is its maker's alone, looking at
// one, flushing one, and an open directory: held so that it cannot be
// renamed or replaced, listed, and its files opened never through a link.
#include "platform/platform-win32.h"

#include <sddl.h>

#include <cstring>
#include <cwchar>
#include <new>

namespace win32 {

// The rights of a directory the program makes, into *descriptor (freed
// with LocalFree): full control for the running user (the process
// token's own user, whichever group is its default owner), for the
// system itself and for the Administrators, and for no one else. The
// system and the Administrators are what root is on Linux: they may take
// any file anyway (backup and ownership rights), and a copy an
// administrator cannot read back is of no use to the office. The list
// is protected, so nothing of the parent's (Everyone, Users, ...) is
// inherited; it is passed on to everything made inside.
OsCode Win32Platform::OwnerOnly(PSECURITY_DESCRIPTOR* descriptor) {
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

OsCode Win32Platform::MakeDirectory(const char* path) {
  wchar_t wide[kWideMax];
  if (OsCode code = Wide(path, wide)) return code;
  return MakeDirectoryAt(wide);
}

OsCode Win32Platform::MakeDirectoryAt(const wchar_t* wide) {
  // Its maker's alone, as on Linux (0700): the directories the repair
  // makes hold copies of other people's files, and what is made in them
  // takes their rights.
  SECURITY_ATTRIBUTES rights{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  if (OsCode code = OwnerOnly(&rights.lpSecurityDescriptor)) return code;
  OsCode code = CreateDirectoryW(wide, &rights) ? kOsOk : LastError();
  LocalFree(rights.lpSecurityDescriptor);
  return code;
}

OsCode Win32Platform::LookAtDirectory(const char* path, DirectoryLook* look) {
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

OsCode Win32Platform::FlushDirectory(const char* path) {
  wchar_t wide[kWideMax];
  if (OsCode code = Wide(path, wide)) return code;
  return FlushDirectoryAt(wide);
}

OsCode Win32Platform::FlushDirectoryAt(const wchar_t* wide) {
  // NTFS keeps its names in its journal, and a flush of a file commits
  // that; a directory is flushed besides where that can be had cheaply,
  // for the file systems that keep no journal (FAT on a stick).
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

// A directory open is its path and the search begun in it: the listing
// comes in large pieces with only the attributes the kind needs. Its
// files are opened by the whole path: the Win32 calls open nothing
// relative to a directory's handle. The directory itself is held open
// meanwhile without sharing its deletion, so that it cannot be renamed,
// nor anything put in its place, while its names are opened by path.
OsCode Win32Platform::OpenDirectory(const char* path, DirRef* dir) {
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

OsCode Win32Platform::OpenSubdirectory(DirRef parent, const char* name,
                                       DirRef* dir) {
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

OsCode Win32Platform::ReadDirectory(
    DirRef dir, bool (*visit)(const char*, EntryKind, void*), void* ctx) {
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

OsCode Win32Platform::OpenInDirectory(DirRef dir, const char* name,
                                      TOpenMode mode, FileRef* file,
                                      FileFacts* facts) {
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

OsCode Win32Platform::CloseDirectory(DirRef dir) {
  auto* open = reinterpret_cast<OpenDir*>(dir.handle);
  EndSearch(open);
  if (open->held != INVALID_HANDLE_VALUE) CloseHandle(open->held);
  delete open;
  return kOsOk;
}

// The names made through an open directory go by its path: the Win32
// calls make nothing relative to a handle, and the directory, held
// without sharing its deletion, cannot be renamed meanwhile.
OsCode Win32Platform::MakeSubdirectory(DirRef parent, const char* name) {
  wchar_t path[kWideMax];
  size_t n = 0;
  if (OsCode code = PathIn(parent, name, 0, path, &n)) return code;
  path[n] = L'\0';
  return MakeDirectoryAt(path);
}

OsCode Win32Platform::CreateInDirectory(DirRef dir, const char* name,
                                        FileRef* file) {
  wchar_t path[kWideMax];
  size_t n = 0;
  if (OsCode code = PathIn(dir, name, 0, path, &n)) return code;
  path[n] = L'\0';
  return CreateNewAt(path, file);
}

OsCode Win32Platform::FlushOpenDirectory(DirRef dir) {
  const auto* open = reinterpret_cast<const OpenDir*>(dir.handle);
  wchar_t path[kWideMax];
  std::memcpy(path, open->path, open->length * sizeof path[0]);
  path[open->length] = L'\0';
  return FlushDirectoryAt(path);
}

// The path of `name` in the open directory `dir` (the directory's path
// and its separator, then the name) into `out`, with `spare` units left
// unused past its end; *n is its length. `out` may be a new directory's
// own path, never `dir`'s.
OsCode Win32Platform::PathIn(DirRef dir, const char* name, size_t spare,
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
OsCode Win32Platform::BeginListing(OpenDir* open, size_t n, bool noLink,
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

void Win32Platform::EndSearch(OpenDir* open) {
  if (open->search != INVALID_HANDLE_VALUE) FindClose(open->search);
  open->search = INVALID_HANDLE_VALUE;
}

}  // namespace win32
