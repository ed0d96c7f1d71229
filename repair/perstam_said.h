// What perstam said, as the journal and the messages keep it. perstam
// writes a line naming the file and its entries, then a dot for each entry
// (a row of 100,000 for a file that big), then how it ended: "Koniec." or
// a report. The first and the last line say what happened; the dots say
// nothing more than the first line's count, so they are left out.
#pragma once

#include <cstddef>
#include <string>

// The first line and the last, each with the line end perstam wrote
// (none after a last line it did not end), the dots in front of either
// left out; a line of dots alone is no line. One line when there is one.
std::string PerstamSaid(const char* output, size_t n);

// The last line of that, without its line end: how perstam ended.
std::string PerstamLastLine(const char* output, size_t n);
