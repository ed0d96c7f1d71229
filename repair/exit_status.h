// kprnapraw's exit codes, for scripts; the same for a repair and an undo.
#pragma once

// Every file repaired (or put back), or nothing to do; also after --help.
inline constexpr int kRepairDone = 0;
// Something was left alone and needs a look: a file refused, one that could
// not be looked at, a plan not carried out.
inline constexpr int kRepairRefused = 1;
// A failure stopped the run: every file is repaired or as it was.
inline constexpr int kRepairFailed = 2;
