// kprdaty's exit codes, for scripts. The same for one file and a scan.
#pragma once

#include "words/exit_code.h"

inline constexpr int kExitNothingToChange = 0;  // also after --help
inline constexpr int kExitWouldChange = 1;
inline constexpr int kExitError = 2;

// A console that fails mid-run ends kprdaty as any other error does.
static_assert(kExitError == kExitConsoleLost);
