// SHA-256 over bytes fed in pieces of any size. Holds only the state and one
// 64-byte block, so a file of any length is hashed without allocating.
#pragma once

#include <cstddef>
#include <cstdint>

class Sha256 {
 public:
  void Add(const void* bytes, size_t n);  // any number of times
  // The digest as 64 lowercase hex characters and a NUL; the object may not
  // be used after.
  void HexDigest(char out[65]);

 private:
  void Compress(const unsigned char block[64]);

  uint32_t state_[8] = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                        0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};
  unsigned char block_[64] = {};
  size_t used_ = 0;        // bytes waiting in block_, always below 64
  uint64_t total_ = 0;     // bytes added so far; the length counts bits mod 2^64
};
