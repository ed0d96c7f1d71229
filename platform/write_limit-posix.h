// The kernel's guard on what a process may write: Landlock. Kept apart
// from the rest of the POSIX layer because it speaks to the kernel
// through raw system calls and its own ABI versions.
#pragma once

#include <cstddef>

// See Platform::LimitWrites.
bool LimitWritesWithLandlock(const char* const* paths, size_t count);
