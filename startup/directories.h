// Where things are: the executable's path and directory and the current
// directory (settled at start), and a directory for scratch files picked
// from the environment.
#pragma once

#include "common/bounded_text.h"

using EnvText = BoundedText<255>;

// The executable's full path without its extension.
extern BoundedText<80> ProgramPath;
// The executable's directory with a trailing separator, or empty.
extern BoundedText<80> ProgramDir;
// The current directory at start, without a trailing separator except at a
// root.
extern BoundedText<80> CurrentDir;
extern BoundedText<116> TempDir;

// The process-wide policy for failed memory requests: such a request yields
// no block rather than ending the program. The program's own logic never
// allocates, so nothing depends on it today; any code that ever does must
// honour it by allocating with new (std::nothrow) and testing for null, which
// is the C++ form of "no block". Plain new would throw instead, and an
// uncaught throw ends the program, which is exactly what the policy forbids.
extern bool NilOnAllocFailure;

void InitDirectories();
void InitTempDir();

// The value of the first environment entry whose name equals `name` with
// the case of a to z ignored, cut to 255 characters; empty without one.
EnvText FindEnv(const char* name);
// That value when it names an existing directory, else empty.
EnvText FindEnvDir(const char* name);
