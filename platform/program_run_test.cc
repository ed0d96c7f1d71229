// A program's output kept within its bound: whole while it fits, then its
// start and its latest bytes, however it arrives.
#include "platform/program_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

// Output of `total` bytes that tell their own position: byte i is 'a' + i
// modulo 26.
std::string Numbered(size_t total) {
  std::string s(total, ' ');
  for (size_t i = 0; i < total; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

TEST(ProgramOutput, KeepsTheStartAndTheEndInOrder) {
  struct Row {
    size_t total;
    size_t piece;  // the size of each write that brings it
  } rows[] = {{0, 1},    {1, 1},     {4096, 4096}, {4096, 1}, {4097, 1},
              {4097, 4097}, {6143, 100}, {6144, 4096}, {100003, 4096},
              {100003, 7}};
  for (const Row& row : rows) {
    std::string all = Numbered(row.total);
    auto run = std::make_unique<ProgramRun>();
    run->outputLength = 5;  // left over from an earlier run
    run->outputCut = true;
    StartOutput(run.get());
    for (size_t at = 0; at < all.size(); at += row.piece)
      KeepOutput(run.get(), all.data() + at,
                 std::min(row.piece, all.size() - at));
    EndOutput(run.get());
    std::string kept(run->output, run->outputLength);
    std::string expected = row.total <= 4096
                               ? all
                               : all.substr(0, 2048) +
                                     all.substr(row.total - 2048);
    EXPECT_EQ(expected, kept) << row.total << " in pieces of " << row.piece;
    EXPECT_EQ(row.total > 4096, run->outputCut) << row.total;
    EXPECT_EQ(row.total, run->outputTotal);
  }
}

}  // namespace
