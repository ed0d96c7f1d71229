// SHA-256 against published digests and against `sha256sum` for the lengths
// where the padding changes shape, fed whole and in uneven pieces.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/sha256.h"

namespace {

// The digest, checking that exactly 64 characters and a NUL were written and
// nothing past them.
std::string Finish(Sha256& sha) {
  char out[66];
  std::memset(out, '#', sizeof out);
  sha.HexDigest(out);
  EXPECT_EQ(out[64], '\0');
  EXPECT_EQ(out[65], '#') << "written past the NUL";
  return std::string(out, 64);
}

// Bytes of every value, high bit included, in no run: byte i is 31*i+7.
std::vector<unsigned char> Pattern(size_t n) {
  std::vector<unsigned char> bytes(n);
  for (size_t i = 0; i < n; ++i)
    bytes[i] = static_cast<unsigned char>(i * 31 + 7);
  return bytes;
}

TEST(Sha256, PublishedVectors) {
  struct Case {
    const char* text;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 448 bits: the length no longer fits beside the marker.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const Case& c : cases) {
    Sha256 sha;
    sha.Add(c.text, std::strlen(c.text));
    EXPECT_EQ(Finish(sha), c.digest) << '"' << c.text << '"';
  }
}

TEST(Sha256, MillionAsInUnevenPieces) {
  const std::string as(1000, 'a');
  const size_t pieces[] = {1, 63, 64, 65, 1000};
  Sha256 sha;
  size_t left = 1000000;
  for (size_t i = 0; left > 0; ++i) {
    size_t n = pieces[i % 5] < left ? pieces[i % 5] : left;
    sha.Add(as.data(), n);
    left -= n;
  }
  EXPECT_EQ(Finish(sha),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// Around 56 (room for the length beside the marker or not) and the block
// ends, in one block and in two. Digests from `sha256sum`.
TEST(Sha256, PaddingEdges) {
  struct Case {
    size_t length;
    const char* digest;
  } cases[] = {
      {55, "8aa994584139d128848eeebc4e815639ba5ab6e6e39574195a63ac4f14f7c43b"},
      {56, "ad574708f75c044c9b85de64cb568ee7711ff4f36448c6242f053ba8f6cc2b63"},
      {63, "280ed3e8ff1df845b2e7dfe6ac6cee817bef20e783cc65abc41b818b4d2fe076"},
      {64, "c6ab9724ade5b6a7a1edfffb12f3aa9181351355af8fd08c919952ad211339dd"},
      {65, "788367c73c7ddf4c53f65e68cc0d943e6227ab55b0e78ba63ace822b1c6301c0"},
      {119, "3d610547d68216dedf7435a4fb6260353911f6b3fd3f18805ddb8be285d726fe"},
      {120, "1f80156a804cb7862ad113e8200e9d74499723e7c7854d5f48776d3148e09656"},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> bytes = Pattern(c.length);
    Sha256 sha;
    sha.Add(bytes.data(), bytes.size());
    EXPECT_EQ(Finish(sha), c.digest) << c.length << " bytes";
  }
}

// The same 1000 bytes split differently: the block buffer filled partly,
// exactly, across its end, and bypassed by whole blocks.
TEST(Sha256, SplitsGiveTheSameDigest) {
  const char* digest =
      "5097e7d587352f5097062ae679f37bda5802d9f875aba14c8cb4d1a188ada179";
  struct Case {
    const char* name;
    std::vector<size_t> pieces;  // repeated until the bytes run out
  } cases[] = {
      {"whole", {1000}},
      {"byte by byte", {1}},
      {"block by block", {64}},
      {"a byte short of blocks", {63}},
      {"a byte past blocks", {65}},
      {"one byte, then blocks", {1, 64}},
      {"past a block, then short", {100, 3}},
      {"empty pieces between", {0, 55, 0, 9}},
      {"all but the last byte", {999}},
  };
  const std::vector<unsigned char> bytes = Pattern(1000);
  for (const Case& c : cases) {
    Sha256 sha;
    size_t at = 0;
    for (size_t i = 0; at < bytes.size(); ++i) {
      size_t want = c.pieces[i % c.pieces.size()];
      size_t n = want < bytes.size() - at ? want : bytes.size() - at;
      sha.Add(bytes.data() + at, n);
      at += n;
    }
    EXPECT_EQ(Finish(sha), digest) << c.name;
  }
}

TEST(Sha256, EmptyAddOfNullChangesNothing) {
  Sha256 sha;
  sha.Add("ab", 2);
  sha.Add(nullptr, 0);
  sha.Add("c", 1);
  EXPECT_EQ(Finish(sha),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
