// Windows names as the office programs hold them: WTF-8. A Windows name is
// a sequence of 16-bit units, usually UTF-16 text, but NTFS takes any unit
// but a few, so a name may hold half of a surrogate pair standing alone.
// WTF-8 is UTF-8 for every character, and writes such a lone half as the
// three bytes UTF-8 would give its code (ED A0..BF xx). So every name
// passes both ways without loss: a name read from a listing opens the same
// file, and any name a person typed is valid UTF-8 already.
//
// Pure, and templated on the unit type (wchar_t on Windows, char16_t in
// the tests of other builds).
#pragma once

#include <cstddef>
#include <cstdint>

// The character at the start of bytes[0, n): its code in *code (a lone
// surrogate's own code for one) and the bytes it takes; 0 when the bytes
// there start no character of WTF-8 (then *code is the first byte).
inline size_t NextWtf8(const char* bytes, size_t n, uint32_t* code) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  unsigned char c = p[0];
  *code = c;
  if (c < 0x80) return 1;
  size_t more;
  uint32_t value;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (c >= 0xC2 && c <= 0xDF) {
    more = 1;
    value = c & 0x1Fu;
  } else if (c >= 0xE0 && c <= 0xEF) {
    more = 2;
    value = c & 0x0Fu;
    if (c == 0xE0) low = 0xA0;  // overlong
  } else if (c >= 0xF0 && c <= 0xF4) {
    more = 3;
    value = c & 0x07u;
    if (c == 0xF0) low = 0x90;   // overlong
    if (c == 0xF4) high = 0x8F;  // past U+10FFFF
  } else {
    return 0;
  }
  if (n <= more || p[1] < low || p[1] > high) return 0;
  for (size_t k = 1; k <= more; ++k) {
    if ((p[k] & 0xC0) != 0x80) return 0;
    value = value << 6 | (p[k] & 0x3Fu);
  }
  *code = value;
  return more + 1;
}

inline bool IsSurrogate(uint32_t code) {
  return code >= 0xD800 && code <= 0xDFFF;
}

// The bytes of one code (a character, or a lone surrogate) into out, which
// holds 4; returns how many.
inline size_t PutWtf8(uint32_t code, char* out) {
  auto* o = reinterpret_cast<unsigned char*>(out);
  if (code < 0x80) {
    o[0] = static_cast<unsigned char>(code);
    return 1;
  }
  if (code < 0x800) {
    o[0] = static_cast<unsigned char>(0xC0 | code >> 6);
    o[1] = static_cast<unsigned char>(0x80 | (code & 0x3F));
    return 2;
  }
  if (code < 0x10000) {
    o[0] = static_cast<unsigned char>(0xE0 | code >> 12);
    o[1] = static_cast<unsigned char>(0x80 | (code >> 6 & 0x3F));
    o[2] = static_cast<unsigned char>(0x80 | (code & 0x3F));
    return 3;
  }
  o[0] = static_cast<unsigned char>(0xF0 | code >> 18);
  o[1] = static_cast<unsigned char>(0x80 | (code >> 12 & 0x3F));
  o[2] = static_cast<unsigned char>(0x80 | (code >> 6 & 0x3F));
  o[3] = static_cast<unsigned char>(0x80 | (code & 0x3F));
  return 4;
}

// Units in[0, n) as WTF-8 into out (room for `cap` bytes), whole
// characters only: a pair of surrogates is one character. Returns the bytes
// written; *whole tells whether all of the units went.
template <typename Unit>
size_t UnitsToWtf8(const Unit* in, size_t n, char* out, size_t cap,
                   bool* whole) {
  size_t put = 0, i = 0;
  while (i < n) {
    uint32_t code = static_cast<uint16_t>(in[i]);
    size_t take = 1;
    if (code >= 0xD800 && code < 0xDC00 && i + 1 < n) {
      uint32_t next = static_cast<uint16_t>(in[i + 1]);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        code = 0x10000 + ((code - 0xD800) << 10) + (next - 0xDC00);
        take = 2;
      }
    }
    char bytes[4];
    size_t length = PutWtf8(code, bytes);
    if (cap - put < length) break;
    for (size_t k = 0; k < length; ++k) out[put++] = bytes[k];
    i += take;
  }
  *whole = i == n;
  return put;
}

enum class Wtf8Result { Done, NotWtf8, TooLong };

// WTF-8 bytes[0, n) as units into out (room for `cap` units). NotWtf8 for
// bytes that are not WTF-8, which includes a pair of surrogates written as
// two lone ones: each character has one form, so that one name is never
// written two ways. TooLong when the units do not fit. *written tells the
// units stored.
template <typename Unit>
Wtf8Result Wtf8ToUnits(const char* bytes, size_t n, Unit* out, size_t cap,
                       size_t* written) {
  size_t put = 0, i = 0;
  bool leadBefore = false;  // the last code was a lone lead surrogate
  *written = 0;
  while (i < n) {
    uint32_t code;
    size_t length = NextWtf8(bytes + i, n - i, &code);
    if (length == 0) return Wtf8Result::NotWtf8;
    if (leadBefore && code >= 0xDC00 && code <= 0xDFFF)
      return Wtf8Result::NotWtf8;
    leadBefore = code >= 0xD800 && code < 0xDC00;
    size_t units = code >= 0x10000 ? 2 : 1;
    if (cap - put < units) return Wtf8Result::TooLong;
    if (units == 2) {
      out[put++] = static_cast<Unit>(0xD800 + ((code - 0x10000) >> 10));
      out[put++] = static_cast<Unit>(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      out[put++] = static_cast<Unit>(code);
    }
    *written = put;
    i += length;
  }
  return Wtf8Result::Done;
}
