// How a name is shown on a terminal. Names come from the disk and from the
// command line, and anyone who can make a directory on an office share
// chooses them; shown raw, a name could move the cursor, recolour the
// screen or start a row of its own. So every control character of a name is
// written as an escape, as GNU ls and find do on a terminal:
//
//   - C0 (bytes 0x00 to 0x1F) and DEL (0x7F): "\n", "\r" and "\t" by name,
//     any other as "\x" and two lowercase hex digits ("\x1b");
//   - where `utf8` is set, which the caller does on a system whose names
//     may be UTF-8, C1 (U+0080 to U+009F) as each of its two bytes,
//     "\xc2\x9b", and every byte that is not part of a well-formed UTF-8
//     sequence as "\x9b": a terminal may take a stray 0x9B for CSI, and one
//     such byte must not change how the rest of the name is shown. Where
//     `utf8` is not set (a Windows code page, where these bytes are
//     letters) they pass as they are.
//
// Every other byte passes unchanged, the backslash too: it separates a
// Windows path. Pure; the console layer calls it for every name it shows.
#pragma once

#include <cstddef>

// Escapes name[0, n) into out (room for `cap` bytes), one character at a
// time, stopping before a character whose escape does not fit. Returns how
// many bytes of the name it took; *written tells how many it wrote.
size_t EscapeName(const char* name, size_t n, bool utf8, char* out,
                  size_t cap, size_t* written);

// The escape of one byte as above: "\n", "\r" and "\t" by name, any other
// as "\x" and two lowercase hex digits. Writes at most four characters to
// out; returns how many. For what else cannot be shown as it is: a byte of
// a character the output cannot carry.
size_t EscapeByte(unsigned char byte, char* out);
