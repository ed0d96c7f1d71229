// The single translation from errno to the error codes the report knows.
#pragma once

#include "platform/platform.h"

// What the failed call was about, where that changes what an errno means.
enum class ErrnoCall {
  Any,
  // Creating a new file (open with O_CREAT | O_EXCL).
  NewFile,
  // Creating a new directory (mkdir).
  NewDirectory,
  // Opening a file to write, made if it is not there (open with O_CREAT
  // alone), as a lock file is.
  MadeIfMissing,
  // Opening the directory a program is to start in.
  StartDirectory,
};

OsCode MapErrno(int error, ErrnoCall call = ErrnoCall::Any);
