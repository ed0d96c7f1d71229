#include "platform/command_line.h"

namespace {

bool IsSeparator(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u != 0 && u <= ' ';
}

// Skips separators and empty quote pairs standing among them; returns where
// the next argument begins (at the NUL when there is none).
const char* SkipSeparators(const char* p) {
  for (;;) {
    while (IsSeparator(*p)) ++p;
    if (p[0] == '"' && p[1] == '"')
      p += 2;
    else
      return p;
  }
}

// Walks one argument from `p`, which SkipSeparators returned, handing each
// of its characters to `take`. Returns where the argument ends.
template <typename Take>
const char* WalkArgument(const char* p, Take take) {
  while (*p != '\0' && !IsSeparator(*p)) {
    if (*p == '"') {
      ++p;
      while (*p != '\0' && *p != '"') take(*p++);
      if (*p == '"') ++p;
    } else {
      take(*p++);
    }
  }
  return p;
}

}  // namespace

size_t CommandLineArgument(const char* commandLine, int index, char* out,
                           size_t cap) {
  out[0] = '\0';
  if (!commandLine || index < 0) return 0;
  const char* p = SkipSeparators(commandLine);
  for (int i = 0; i < index && *p != '\0'; ++i)
    p = SkipSeparators(WalkArgument(p, [](char) {}));
  size_t stored = 0;
  WalkArgument(p, [&](char c) {
    if (stored < cap) out[stored++] = c;
  });
  out[stored] = '\0';
  return stored;
}

Quoting AppendCommandLineArgument(char* line, size_t cap,
                                  const char* argument) {
  size_t n = 0;
  for (; argument[n] != '\0'; ++n)
    if (argument[n] == '"') return Quoting::CannotCarry;
  if (n == 0) return Quoting::CannotCarry;
  size_t at = 0;
  while (at < cap && line[at] != '\0') ++at;
  size_t space = at > 0 ? 1 : 0;
  // The separator, two quotes, the argument and the NUL.
  if (at >= cap || cap - at < space + n + 3) return Quoting::TooLong;
  if (space) line[at++] = ' ';
  line[at++] = '"';
  for (size_t i = 0; i < n; ++i) line[at++] = argument[i];
  line[at++] = '"';
  line[at] = '\0';
  return Quoting::Done;
}

namespace {

bool IsDosCodePage(unsigned cp) {
  static const unsigned kDos[] = {437, 737, 775, 850, 852, 855, 857, 858,
                                  860, 861, 862, 863, 864, 865, 866, 869};
  for (unsigned c : kDos)
    if (c == cp) return true;
  return false;
}

}  // namespace

bool NamesInOemCodePage(unsigned inputCodePage, unsigned outputCodePage,
                        unsigned oemCodePage) {
  return (inputCodePage == oemCodePage && outputCodePage == oemCodePage) ||
         (IsDosCodePage(inputCodePage) && IsDosCodePage(outputCodePage));
}
