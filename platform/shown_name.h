// How a name is shown on a terminal. Names come from the disk and from the
// command line, and anyone who can make a directory on an office share
// chooses them; shown raw, a name could move the cursor, recolour the
// screen or start a row of its own. So every control character of a name is
// written as an escape, as GNU ls and find do on a terminal:
//
//   - C0 (bytes 0x00 to 0x1F) and DEL (0x7F): "\n", "\r" and "\t" by name,
//     any other as "\x" and two lowercase hex digits ("\x1b");
//   - C1 (U+0080 to U+009F) where `c1` is set, which the caller does for a
//     name that is valid UTF-8 on a system whose names may be UTF-8: each
//     of its two bytes as "\xc2\x9b". In another code page these bytes are
//     letters and pass as they are.
//
// Every other byte passes unchanged, the backslash too: it separates a
// Windows path. Pure; the console layer calls it for every name it shows.
#pragma once

#include <cstddef>

// Escapes name[0, n) into out (room for `cap` bytes), one character at a
// time, stopping before a character whose escape does not fit. Returns how
// many bytes of the name it took; *written tells how many it wrote.
size_t EscapeName(const char* name, size_t n, bool c1, char* out, size_t cap,
                  size_t* written);
