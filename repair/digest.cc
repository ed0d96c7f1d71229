/*
 * Converts SHA-256 values between bytes and hex text and compares them in either form; hashing
 * also goes through the text, which the same strict parser turns back into bytes.
 */
#include "repair/digest.h"

#include <cstring>

#include "common/sha256.h"

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

bool operator==(const Sha256Bytes& a, const Sha256Bytes& b) {
  return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

bool Sha256FromHex(std::string_view hex, Sha256Bytes* out) {
  if (hex.size() != 2 * sizeof out->bytes) return false;
  // Filled apart from the caller's value, so a bad digit halfway leaves *out untouched.
  Sha256Bytes digest;
  for (size_t i = 0; i < sizeof digest.bytes; ++i) {
    int high = HexValue(hex[2 * i]), low = HexValue(hex[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    // The first digit is the high half: "a7" gives 10 * 16 + 7 = 167.
    digest.bytes[i] = static_cast<unsigned char>(high * 16 + low);
  }
  *out = digest;
  return true;
}

void Sha256ToHex(const Sha256Bytes& digest, char out[65]) {
  for (size_t i = 0; i < sizeof digest.bytes; ++i) {
    out[2 * i] = kHexDigits[digest.bytes[i] >> 4];
    out[2 * i + 1] = kHexDigits[digest.bytes[i] & 15];
  }
  out[64] = '\0';
}

Sha256Bytes Sha256Of(std::string_view data) {
  Sha256 sha;
  sha.Add(data.data(), data.size());
  char hex[65];
  sha.HexDigest(hex);
  Sha256Bytes digest;
  (void)Sha256FromHex(std::string_view(hex, 64), &digest);
  return digest;
}

// Both texts must end in a NUL; letter case counts, so "A7" and "a7" differ.
bool SameDigest(const Digest& a, const Digest& b) {
  return a.size == b.size && std::strcmp(a.sha256, b.sha256) == 0;
}
