#include "platform/shown_name.h"

namespace {

// The escape of a control byte, at most four characters; 0 for a byte that
// is not one.
size_t Escape(unsigned char byte, char* out) {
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

}  // namespace

size_t EscapeName(const char* name, size_t n, bool c1, char* out, size_t cap,
                  size_t* written) {
  const auto* p = reinterpret_cast<const unsigned char*>(name);
  size_t in = 0, put = 0;
  while (in < n) {
    char piece[8];
    size_t take = 1, length;
    unsigned char byte = p[in];
    if (byte < 0x20 || byte == 0x7F) {
      length = Escape(byte, piece);
    } else if (c1 && byte == 0xC2 && in + 1 < n && p[in + 1] >= 0x80 &&
               p[in + 1] <= 0x9F) {
      take = 2;
      length = Escape(byte, piece);
      length += Escape(p[in + 1], piece + length);
    } else {
      piece[0] = static_cast<char>(byte);
      length = 1;
    }
    if (cap - put < length) break;
    for (size_t k = 0; k < length; ++k) out[put++] = piece[k];
    in += take;
  }
  *written = put;
  return in;
}
