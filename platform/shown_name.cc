/*
 * Turns a name into terminal text piece by piece: each pass of EscapeName judges one character,
 * builds its raw bytes or its escapes from EscapeByte, and copies them out only if they fit whole.
 * Nothing is kept between calls, so a caller continues a long name from the count returned.
 */
#include "platform/shown_name.h"

#include "common/utf8.h"

size_t EscapeByte(unsigned char byte, char* out) {
  static const char hex[] = "0123456789abcdef";
  char named = byte == '\n' ? 'n' : byte == '\r' ? 'r' : byte == '\t' ? 't' : 0;
  if (named) {
    out[0] = '\\';
    out[1] = named;
    return 2;
  }
  out[0] = '\\';
  out[1] = 'x';
  out[2] = hex[byte >> 4];
  out[3] = hex[byte & 15];
  return 4;
}

size_t EscapeName(const char* name, size_t n, bool utf8, char* out,
                  size_t cap, size_t* written) {
  const auto* p = reinterpret_cast<const unsigned char*>(name);
  size_t in = 0, put = 0;
  while (in < n) {
    // Room for the longest piece, a C1 character as two escapes of four.
    char piece[8];
    size_t take = 1, length = 0;
    unsigned char byte = p[in];
    if (byte < 0x20 || byte == 0x7F) {
      length = EscapeByte(byte, piece);
    } else if (byte < 0x80 || !utf8) {
      piece[0] = static_cast<char>(byte);
      length = 1;
    } else if ((take = Utf8SequenceLength(name + in, n - in)) == 0) {
      // Not UTF-8: the byte alone, escaped, and the next one judged afresh,
      // so one stray byte never lets the rest of the name through raw.
      take = 1;
      length = EscapeByte(byte, piece);
    } else if (take == 2 && byte == 0xC2 && p[in + 1] <= 0x9F) {
      length = EscapeByte(byte, piece);
      length += EscapeByte(p[in + 1], piece + length);
    } else {
      for (size_t k = 0; k < take; ++k) piece[k] = static_cast<char>(p[in + k]);
      length = take;
    }
    // put never exceeds cap, so this cannot wrap. With cap under 8 a call may take nothing.
    if (cap - put < length) break;
    for (size_t k = 0; k < length; ++k) out[put++] = piece[k];
    in += take;
  }
  *written = put;
  return in;
}
