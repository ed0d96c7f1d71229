// How the repair takes a path apart and puts one together: its directory
// and its name, a name joined to a directory, and the first name on a
// path's way that someone else could change. One separator rule for all:
// on Windows '/' is one too, and a drive's "C:" ends a directory.
#pragma once

#include <string>

#include "platform/platform.h"

// Whether `c` separates the names of a path.
bool IsPathSeparator(char c);

// The directory part of a path ("." for a bare name) and the name part.
std::string DirectoryOf(const std::string& path);
std::string NameOf(const std::string& path);
// The first of `path` and the directories above it, up to the root, that
// someone but root and the running user could change (GuardOf), into *at
// with its guard; *guard Kept when none is. A program working for root
// trusts a name only when its whole way is kept: whoever may rename names
// in any directory on it could swap what lies below. On a failure *at is
// the name that could not be looked at.
OsCode FirstUnkept(const std::string& path, std::string* at,
                   NameGuard* guard);
// `directory` and `name` joined by one separator.
std::string JoinPath(const std::string& directory, const std::string& name);
