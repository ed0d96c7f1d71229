// Splitting a Windows command line into its arguments, the way the package's
// programs always have (which is not the C runtime's way: a backslash is an
// ordinary character, and quotes may open and close anywhere in an
// argument).
//
//  - Arguments are separated by runs of bytes 1..32 (space, tab and the
//    other control characters).
//  - A pair of double quotes with nothing between them, standing where an
//    argument would begin, is skipped like a separator: `a "" b` has two
//    arguments.
//  - Inside an argument a double quote opens a stretch that runs to the next
//    double quote or to the end of the line; the quotes are dropped, and
//    separators inside the stretch belong to the argument.
//  - Bytes from 128 up are ordinary characters, whatever the code page.
#pragma once

#include <cstddef>

// Copies argument `index` of `commandLine` (0 = the program's own name, as
// it was started) into `out`, at most `cap` bytes of it, and ends it with a
// NUL: `out` must hold cap + 1 bytes. Returns the bytes stored. An index
// past the last argument, a negative index or a null line give "" and 0.
// Pure: reads only its arguments, allocates nothing.
size_t CommandLineArgument(const char* commandLine, int index, char* out,
                           size_t cap);

// How adding an argument to a command line went.
enum class Quoting {
  Done,
  CannotCarry,  // empty, or holding a double quote: the rules above drop
                // every quote and skip an empty argument
  TooLong,      // the line would not fit
};

// Adds `argument` at the end of `line` (NUL-ended, `cap` bytes with the
// NUL), after a space unless the line is empty, so that CommandLineArgument
// gives it back exactly: in quotes, where every byte but a quote and NUL is
// part of it. Leaves the line as it was unless it returns Done. Pure.
Quoting AppendCommandLineArgument(char* line, size_t cap,
                                  const char* argument);

// Whether file names are handled in the OEM code page rather than the ANSI
// one, from the console's input and output code pages and the system's OEM
// code page: so when both console code pages are the OEM one, or both are
// DOS code pages (437, 737, 775, 850, 852, 855, 857, 858, 860 to 866, 869).
// Without a console both are 0, and the ANSI code page stays.
bool NamesInOemCodePage(unsigned inputCodePage, unsigned outputCodePage,
                        unsigned oemCodePage);
