// Whether bytes are well-formed UTF-8: no overlong forms, no surrogates,
// nothing past U+10FFFF. Names on Linux are plain bytes and may be in any
// code page; JSON and a UTF-8 terminal need to know which they hold.
#pragma once

#include <cstddef>

// The length of the well-formed UTF-8 sequence text[0, n) begins with, or 0
// when it does not begin with one (a stray continuation byte, a lead byte
// cut short or followed by a wrong byte). n must be at least 1.
inline size_t Utf8SequenceLength(const char* text, size_t n) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  unsigned char c = p[0];
  if (c < 0x80) return 1;
  size_t more;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (c >= 0xC2 && c <= 0xDF) {
    more = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    more = 2;
    if (c == 0xE0) low = 0xA0;   // overlong
    if (c == 0xED) high = 0x9F;  // surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    more = 3;
    if (c == 0xF0) low = 0x90;   // overlong
    if (c == 0xF4) high = 0x8F;  // past U+10FFFF
  } else {
    return 0;
  }
  if (n <= more) return 0;
  if (p[1] < low || p[1] > high) return 0;
  for (size_t k = 2; k <= more; ++k)
    if (p[k] < 0x80 || p[k] > 0xBF) return 0;
  return more + 1;
}

inline bool IsValidUtf8(const char* text, size_t n) {
  for (size_t i = 0; i < n;) {
    size_t length = Utf8SequenceLength(text + i, n - i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}
