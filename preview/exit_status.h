// kprdaty's exit codes, for scripts. The same for one file and a scan.
#pragma once

inline constexpr int kExitNothingToChange = 0;  // also after --help
inline constexpr int kExitWouldChange = 1;
inline constexpr int kExitError = 2;
