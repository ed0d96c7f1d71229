#pragma once

#include <cstddef>
#include <functional>

#include "platform/platform.h"

// How many names perstam's own directory beside a file is tried under
// before that file is given up. Anyone who may write the file's folder can
// make directories in it, but none can foresee a name: one taken at all
// was taken by chance or by a guess, and a few more tries are plenty.
inline constexpr int kOwnRunTries = 16;

// Makes perstam's own directory with `make` (which makes one under the
// name it is given: kOsOk, kOsAlreadyExists when the name is taken, or
// why it could not), under kPrivateRunPrefix and 32 hex digits from the
// system's random source, a fresh name for each try; the name made is
// left in `name` (at least kOwnRunNameSize bytes). kOsAlreadyExists when
// every name tried was taken; the first other fault as it came.
inline constexpr size_t kOwnRunNameSize = sizeof kPrivateRunPrefix + 32;
OsCode MakeOwnRunDirectory(const std::function<OsCode(const char*)>& make,
                           char* name);

// Whether `name` has the form MakeOwnRunDirectory gives: kPrivateRunPrefix
// and 32 lowercase hex digits, nothing more.
bool IsOwnRunName(const char* name);

// Whether what was looked at is a directory as a run makes its own: a
// directory (no link), the running user's, closed to everyone else. The
// run holds the directory it made to this, and so does the cleanup of one
// a killed run left behind.
bool IsOwnRunDirectory(const NameLook& look);
