// Copies a text into a caller's buffer of cap + 1 bytes, cut to cap bytes
// and NUL-ended: how every platform call hands out a name or path.
#pragma once

#include <cstddef>
#include <cstring>

inline size_t CopyCut(const char* s, size_t n, char* out, size_t cap) {
  size_t take = n < cap ? n : cap;
  std::memcpy(out, s, take);
  out[take] = '\0';
  return take;
}

inline size_t CopyCut(const char* s, char* out, size_t cap) {
  return CopyCut(s, std::strlen(s), out, cap);
}
