#include "platform/locks-posix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/os_error-posix.h"

namespace {

template <typename Call>
auto Retrying(Call call) {
  decltype(call()) rc;
  do rc = call();
  while (rc < 0 && errno == EINTR);
  return rc;
}

// The place's path ("" until it is first wanted) and, once it passed its
// checks, its handle, kept for the rest of the process: every lock file
// is then made through it, and no rename of a name above it can send a
// later lock elsewhere.
std::string place;
int placeHandle = -1;

std::string UsersOwnPlace() {
  uid_t uid = geteuid();
  // Root's place lies where only root may make names. Another user has
  // none such that every run of theirs finds, however it was started (a
  // login's runtime directory comes and goes with its sessions): /tmp,
  // where nobody may rename or remove what is not theirs, and a name
  // someone else made first is refused, never used.
  if (uid == 0) return "/run/kprnapraw";
  return "/tmp/kprnapraw-" + std::to_string(uid);
}

OsCode OpenPlace() {
  if (placeHandle >= 0) return kOsOk;
  if (place.empty()) place = UsersOwnPlace();
  const char* path = place.c_str();
  auto opened = [&] {
    return Retrying([&] {
      return open(path,
                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    });
  };
  int fd = opened();
  // Made where missing, for its maker alone; one made meanwhile by
  // anyone is opened and looked at as one found.
  if (fd < 0 && errno == ENOENT) {
    if (Retrying([&] { return mkdir(path, 0700); }) != 0 && errno != EEXIST)
      return MapErrno(errno, ErrnoCall::NewDirectory);
    fd = opened();
  }
  if (fd < 0) {
    if (errno == ELOOP) return kOsLinkRefused;
    if (errno == ENOTDIR) {
      struct stat st;
      if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) return kOsLinkRefused;
      return kOsBadDirectory;
    }
    return MapErrno(errno);
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    OsCode code = MapErrno(errno);
    close(fd);
    return code;
  }
  // Anyone else who may reach into it could hold a lock of ours, or make
  // a lock file first and hold it.
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    close(fd);
    return S_ISDIR(st.st_mode) ? kOsAccessDenied : kOsBadDirectory;
  }
  placeHandle = fd;
  return kOsOk;
}

// The identity of directory `path` itself, never through a link.
OsCode DirectoryIdentity(const char* path, struct stat* st) {
  int fd = Retrying([&] {
    return open(path, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  });
  if (fd < 0) return MapErrno(errno);
  int rc = fstat(fd, st);
  int error = errno;
  close(fd);
  if (rc != 0) return MapErrno(error);
  if (S_ISLNK(st->st_mode)) return kOsLinkRefused;
  if (!S_ISDIR(st->st_mode)) return kOsBadDirectory;
  return kOsOk;
}

// Opens (makes where missing) lock file `kind` of the directory `st` in
// the place: "<device>-<inode>.<kind>" in hex.
OsCode OpenLockFile(const struct stat& st, const char* kind, int* out) {
  if (OsCode code = OpenPlace()) return code;
  char name[256];
  int n = std::snprintf(name, sizeof name, "%llx-%llx.%s",
                        static_cast<unsigned long long>(st.st_dev),
                        static_cast<unsigned long long>(st.st_ino), kind);
  if (n < 0 || static_cast<size_t>(n) >= sizeof name)
    return kOsFilenameTooLong;
  int fd = Retrying([&] {
    return openat(placeHandle, name,
                  O_CREAT | O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC |
                      O_NOCTTY,
                  0600);
  });
  if (fd < 0) return MapErrno(errno, ErrnoCall::MadeIfMissing);
  struct stat file;
  if (fstat(fd, &file) != 0) {
    OsCode code = MapErrno(errno);
    close(fd);
    return code;
  }
  // The place is ours alone; still, a lock file is written to only when
  // it is a plain file of ours under this one name.
  if (!S_ISREG(file.st_mode) || file.st_nlink != 1 ||
      file.st_uid != geteuid()) {
    close(fd);
    return kOsAccessDenied;
  }
  *out = fd;
  return kOsOk;
}

OsCode Flock(int fd, int kind) {
  if (Retrying([&] { return flock(fd, kind | LOCK_NB); }) == 0) return kOsOk;
  return errno == EWOULDBLOCK ? kOsSharingViolation : MapErrno(errno);
}

}  // namespace

OsCode PosixLockPlace(char* out, size_t cap) {
  OsCode code = OpenPlace();
  size_t n = std::min(place.size(), cap);
  std::memcpy(out, place.data(), n);
  out[n] = '\0';
  return code;
}

void PosixKeepLocksIn(const char* path) {
  if (placeHandle >= 0) close(placeHandle);
  placeHandle = -1;
  place = path;
}

OsCode PosixTakeLock(const char* path, FileRef* file) {
  std::string directory = path;
  size_t slash = directory.rfind('/');
  std::string name =
      slash == std::string::npos ? directory : directory.substr(slash + 1);
  directory = slash == std::string::npos ? "."
              : slash == 0                ? "/"
                                          : directory.substr(0, slash);
  struct stat st;
  if (OsCode code = DirectoryIdentity(directory.c_str(), &st)) return code;
  int fd;
  if (OsCode code = OpenLockFile(st, name.c_str(), &fd)) return code;
  file->handle = fd;
  return Flock(fd, LOCK_EX);
}

OsCode PosixLockDirectory(const char* path, bool exclusive, FileRef* lock) {
  struct stat st;
  if (OsCode code = DirectoryIdentity(path, &st)) return code;
  int fd;
  if (OsCode code = OpenLockFile(st, "dir", &fd)) return code;
  if (OsCode code = Flock(fd, exclusive ? LOCK_EX : LOCK_SH)) {
    close(fd);
    return code;
  }
  lock->handle = fd;
  return kOsOk;
}
