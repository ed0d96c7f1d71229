// The exit code with which the words' writers end the run when the console
// (or standard output) can no longer be written: nothing is left to tell
// the user, so the run ends as an error. Both programs use 2 for an error.
#pragma once

inline constexpr int kExitConsoleLost = 2;
