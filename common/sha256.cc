/*
 * Computes a SHA-256 digest piece by piece. Add passes each full 64-byte block to Compress and
 * keeps the remainder in block_; HexDigest pads that remainder, compresses it and writes the state
 * out as text. Compress folds every block into state_, so the bytes must be added in message
 * order.
 */
#include "common/sha256.h"

#include <cstring>

namespace {

const uint32_t kRound[64] = {
    0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u, 0x3956c25bu,
    0x59f111f1u, 0x923f82a4u, 0xab1c5ed5u, 0xd807aa98u, 0x12835b01u,
    0x243185beu, 0x550c7dc3u, 0x72be5d74u, 0x80deb1feu, 0x9bdc06a7u,
    0xc19bf174u, 0xe49b69c1u, 0xefbe4786u, 0x0fc19dc6u, 0x240ca1ccu,
    0x2de92c6fu, 0x4a7484aau, 0x5cb0a9dcu, 0x76f988dau, 0x983e5152u,
    0xa831c66du, 0xb00327c8u, 0xbf597fc7u, 0xc6e00bf3u, 0xd5a79147u,
    0x06ca6351u, 0x14292967u, 0x27b70a85u, 0x2e1b2138u, 0x4d2c6dfcu,
    0x53380d13u, 0x650a7354u, 0x766a0abbu, 0x81c2c92eu, 0x92722c85u,
    0xa2bfe8a1u, 0xa81a664bu, 0xc24b8b70u, 0xc76c51a3u, 0xd192e819u,
    0xd6990624u, 0xf40e3585u, 0x106aa070u, 0x19a4c116u, 0x1e376c08u,
    0x2748774cu, 0x34b0bcb5u, 0x391c0cb3u, 0x4ed8aa4au, 0x5b9cca4fu,
    0x682e6ff3u, 0x748f82eeu, 0x78a5636fu, 0x84c87814u, 0x8cc70208u,
    0x90befffau, 0xa4506cebu, 0xbef9a3f7u, 0xc67178f2u};

// Every amount used is 1..31, so neither shift reaches 32.
uint32_t Rotr(uint32_t x, unsigned n) {
  return (x >> n) | (x << (32u - n));
}

// Bytes are widened to uint32_t before shifting: a promoted int shifted into
// its sign bit would be undefined.
uint32_t LoadBigEndian(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) |
         (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

}  // namespace

// The block is read byte by byte, so it may point straight into the caller's data at any
// alignment.
void Sha256::Compress(const unsigned char block[64]) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i) w[i] = LoadBigEndian(block + 4 * i);
  // Must run upwards: w[16] needs w[0], w[1], w[9] and w[14], while w[18] already needs w[16].
  for (int i = 16; i < 64; ++i) {
    uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
  for (int i = 0; i < 64; ++i) {
    uint32_t s1 = Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25);
    uint32_t ch = (e & f) ^ (~e & g);
    uint32_t t1 = h + s1 + ch + kRound[i] + w[i];
    uint32_t s0 = Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22);
    uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
    uint32_t t2 = s0 + maj;
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  // Added, not assigned, so that the result still depends on the blocks before; the sums wrap mod
  // 2^32.
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
  state_[4] += e;
  state_[5] += f;
  state_[6] += g;
  state_[7] += h;
}

void Sha256::Add(const void* bytes, size_t n) {
  if (n == 0) return;  // a null pointer with nothing to copy is allowed
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  total_ += n;
  // A partly filled block goes first to keep the byte order: with 60 waiting and 10 added, 4
  // complete the block and 6 are left for the buffer.
  if (used_ > 0) {
    size_t take = 64 - used_ < n ? 64 - used_ : n;
    std::memcpy(block_ + used_, p, take);
    used_ += take;
    p += take;
    n -= take;
    if (used_ < 64) return;
    Compress(block_);
    used_ = 0;
  }
  for (; n >= 64; p += 64, n -= 64) Compress(p);
  if (n > 0) std::memcpy(block_, p, n);
  used_ = n;
}

void Sha256::HexDigest(char out[65]) {
  uint64_t bits = total_ * 8;
  // The 0x80 marker, then zeros up to 8 bytes short of a block end; if the
  // marker leaves no room for the 8-byte length, the padding spills into one
  // more block.
  block_[used_++] = 0x80;
  // After 55 bytes the marker makes used_ 56 and the length still fits; after 56 it makes 57, so
  // this block is zero-filled and compressed first.
  if (used_ > 56) {
    std::memset(block_ + used_, 0, 64 - used_);
    Compress(block_);
    used_ = 0;
  }
  std::memset(block_ + used_, 0, 56 - used_);
  for (int i = 0; i < 8; ++i)
    block_[56 + i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
  Compress(block_);

  static const char kHex[] = "0123456789abcdef";
  // Highest four bits first: a word 0x6a09e667 is written as "6a09e667".
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j)
      out[8 * i + j] = kHex[(state_[i] >> (28 - 4 * j)) & 0xfu];
  out[64] = '\0';
}
