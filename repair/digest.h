// A file's digest as the repair keeps it, and the one rule by which its
// SHA-256 is written as text and read back: 64 lowercase hex digits, as
// the journal holds it. The undo keeps the bytes of many in a table; the
// steps, --verify and the journal the text.
#pragma once

#include <cstdint>
#include <string_view>

// A SHA-256 as its 32 bytes.
struct Sha256Bytes {
  unsigned char bytes[32] = {};
};
bool operator==(const Sha256Bytes& a, const Sha256Bytes& b);

// 64 lowercase hex digits into their 32 bytes; false for anything else.
bool Sha256FromHex(std::string_view hex, Sha256Bytes* out);
// The 32 bytes as 64 lowercase hex digits and a NUL.
void Sha256ToHex(const Sha256Bytes& digest, char out[65]);
// The SHA-256 of `data`.
Sha256Bytes Sha256Of(std::string_view data);

// A file's size and SHA-256, as lowercase hex.
struct Digest {
  uint64_t size = 0;
  char sha256[65] = {};
};
bool SameDigest(const Digest& a, const Digest& b);
