// The kernel's guard on what a process may write: Landlock. Kept apart
// from the rest of the POSIX layer because it speaks to the kernel
// through raw system calls and its own ABI versions.
#pragma once

#include <cstddef>

// See Platform::LimitWrites.
bool LimitWritesWithLandlock(const char* const* paths, size_t count);

// See Platform::LimitMetadata: a seccomp filter on this process for the
// calls that change a file's metadata through its name, and, for every
// program started afterwards through SpawnAsLimited, on open files too.
bool LimitMetadataWithSeccomp();

// Calls spawn(ctx), which starts a program, so that the program gives up
// what this process gave up and, once LimitMetadataWithSeccomp is in
// force, the metadata calls on open files as well (fchmod, fchown):
// spawned from a thread of its own that gives them up first, for a new
// process takes the filters of the thread that made it, while this one
// keeps what it needs (CopyRights). Returns what spawn returns.
int SpawnAsLimited(int (*spawn)(void* ctx), void* ctx);
