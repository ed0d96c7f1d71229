// kprnapraw's exit codes, for scripts; the same for a repair and an undo.
#pragma once

#include "words/exit_code.h"

// Every file repaired (or put back), or nothing to do; also after --help.
inline constexpr int kRepairDone = 0;
// Something was left alone and needs a look: a file refused, one that could
// not be looked at, a plan not carried out.
inline constexpr int kRepairRefused = 1;
// A failure stopped the run: every file is repaired or as it was.
inline constexpr int kRepairFailed = 2;
// Stopped on request (Ctrl+C), as a shell tells a program SIGINT ended:
// every file is repaired or as it was, and the run is in its journal.
inline constexpr int kRepairInterrupted = 130;

// A console that fails mid-run ends kprnapraw as a failed run.
static_assert(kRepairFailed == kExitConsoleLost);
