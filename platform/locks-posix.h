// The running user's locks on Linux: files in a directory of that user's
// alone (the lock place), named for the identity of what they lock, under
// flock. A lock on a directory itself could be taken and held by anyone
// who may read that directory; a file in the place only by runs of the
// same user. See Platform::LockPlace, TakeLock and LockDirectory.
#pragma once

#include <cstddef>

#include "platform/platform.h"

OsCode PosixLockPlace(char* out, size_t cap);
void PosixKeepLocksIn(const char* path);
OsCode PosixTakeLock(const char* path, FileRef* file);
OsCode PosixLockDirectory(const char* path, bool exclusive, FileRef* lock);
