// Whether one full path lies within another: a comparison of the names
// alone, the system asked nothing.
#include <cstring>

#include "platform/platform.h"

namespace {

bool IsSeparator(char c) {
#ifdef _WIN32
  return c == '\\' || c == '/';
#else
  return c == '/';
#endif
}

// Windows names one file whatever the case of its ASCII letters, and
// either separator; elsewhere names are exact bytes.
bool SameCharacter(char a, char b) {
#ifdef _WIN32
  if (IsSeparator(a) && IsSeparator(b)) return true;
  auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  return lower(a) == lower(b);
#else
  return a == b;
#endif
}

}  // namespace

bool PathLiesWithin(const char* path, const char* directory) {
  size_t n = std::strlen(directory);
  if (n == 0) return false;  // no place at all holds nothing
  // A directory given with separators at its end ("/", "C:\") is the same
  // directory without them; the root keeps nothing but its first.
  while (n > 1 && IsSeparator(directory[n - 1])) --n;
  if (n == 1 && IsSeparator(directory[0])) return IsSeparator(path[0]);
  for (size_t i = 0; i < n; ++i)
    if (path[i] == '\0' || !SameCharacter(path[i], directory[i])) return false;
  return path[n] == '\0' || IsSeparator(path[n]);
}
