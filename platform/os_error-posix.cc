#include "platform/os_error-posix.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>

// The codes are the original platform's, so that both builds print the same
// message for the same trouble.
OsCode MapErrno(int error) {
  switch (error) {
    case 0: return kOsOk;
    case ENOENT: return kOsFileNotFound;
    case ENOTDIR: return kOsPathNotFound;
    case EMFILE:
    case ENFILE: return kOsTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
    case ENXIO:
    case ENODEV: return kOsAccessDenied;
    case EBADF: return 6;              // invalid handle
    case ENOMEM: return 8;             // not enough memory
    case EXDEV: return 17;             // not same device
    case EAGAIN: return kOsSharingViolation;  // also EWOULDBLOCK from flock
    case EINVAL: return 87;            // invalid parameter
    case EPIPE: return 109;            // broken pipe
    case ENOSPC:
    case EDQUOT: return kOsDiskFull;
    case EBUSY: return 170;            // busy
    case ENAMETOOLONG: return 206;     // file name too long
    case EFBIG: return 223;            // file too large
    case ELOOP: return 1921;           // cannot resolve name
    case ESTALE:
    case ENETDOWN:
    case ENETUNREACH:
    case ECONNRESET:
    case ECONNABORTED:
    case EHOSTDOWN: return 64;         // network name no longer available
    case ETIMEDOUT: return 121;        // timeout
    case EIO: return 1117;             // I/O device error
    default: return kOsDeviceFailure;
  }
}

OsCode MapErrnoForName(int error, const char* name) {
  const char* slash = error == ENOENT ? std::strrchr(name, '/') : nullptr;
  if (!slash || slash == name) return MapErrno(error);
  static char dir[PATH_MAX];
  size_t length = static_cast<size_t>(slash - name);
  if (length >= sizeof dir) return MapErrno(error);
  std::memcpy(dir, name, length);
  dir[length] = '\0';
  struct stat st;
  int rc;
  do rc = stat(dir, &st);
  while (rc != 0 && errno == EINTR);
  if (rc != 0 && (errno == ENOENT || errno == ENOTDIR)) return kOsPathNotFound;
  return MapErrno(error);
}
