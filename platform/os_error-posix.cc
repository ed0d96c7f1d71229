#include "platform/os_error-posix.h"

#include <cerrno>

// The codes are the original platform's, so that both builds print the same
// message for the same trouble.
OsCode MapErrno(int error, ErrnoCall call) {
  switch (call) {
    case ErrnoCall::Any: break;
    // A name taken, by a file, a directory or anything else, reads as the
    // original platform puts it for the call: "file exists" for a new file,
    // "already exists" for a new directory. A missing name there can only
    // be a missing directory on the way.
    // A name that cannot be made on a read-only file system is told as
    // such. Elsewhere EROFS stays "access denied", the word perstam has
    // always had for a ledger it may not open for writing.
    case ErrnoCall::NewFile:
      if (error == EEXIST) return kOsFileExists;
      if (error == ENOENT) return kOsPathNotFound;
      if (error == EROFS) return kOsWriteProtect;
      break;
    case ErrnoCall::NewDirectory:
      if (error == EEXIST) return kOsAlreadyExists;
      if (error == ENOENT) return kOsPathNotFound;
      if (error == EROFS) return kOsWriteProtect;
      break;
    // A file made if missing may be one that is missing: a read-only file
    // system is what keeps it from being made, not a refusal of access.
    case ErrnoCall::MadeIfMissing:
      if (error == EROFS) return kOsWriteProtect;
      break;
    // A program's starting directory that is missing, whichever part of its
    // path is, or that is no directory, is an invalid directory name there.
    case ErrnoCall::StartDirectory:
      if (error == ENOENT || error == ENOTDIR) return kOsBadDirectory;
      break;
  }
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
    case ENAMETOOLONG:
    case E2BIG: return kOsFilenameTooLong;  // or a command line too long
    case ENOEXEC: return 193;          // not a valid program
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
