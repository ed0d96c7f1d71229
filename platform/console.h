// Console text output. The program's texts are code page 852 bytes; how they
// reach the screen (as they are, transcoded, or as wide text) is the
// platform's one decision. Each call returns 0 or the error code of the
// failed write, for the caller to act on.
#pragma once

#include <cstddef>

#include "platform/platform.h"

OsCode ConsoleProgramText(const char* cp852);
// A name read from the disk, or given by whoever made it: shown with its
// control characters escaped (see shown_name.h), so that it is never more
// than text on one row.
OsCode ConsoleEscapedName(const char* text, size_t n);
// Every line ends with CR LF, whatever the platform.
OsCode ConsoleLineEnd();
