// What a program started through the platform left behind: how it ended and
// what it wrote. Its output is kept within a fixed bound, so that memory
// does not grow with it however long the program runs.
#pragma once

#include <cstddef>
#include <cstdint>

struct ProgramRun {
  // The start and the end of the output are kept: the start says what the
  // program set out to do, the end how it finished (a failure report comes
  // last, after any number of progress dots).
  static constexpr size_t kOutputHead = 2048;
  static constexpr size_t kOutputTail = 2048;
  static constexpr size_t kOutputMax = kOutputHead + kOutputTail;

  // The code the program ended with. A program ended by a signal has none
  // of its own: it gets 128 + the signal, as a shell shows it, and `signal`
  // tells it apart from one that exited with that code. On Windows all 32
  // bits of the code (0xC0000005 for a crash, say).
  uint32_t exitCode = 0;
  int signal = 0;  // the signal that ended it; 0 when it ended by itself
  // Standard output and standard error together, as they came. When the
  // program wrote more than kOutputMax bytes, `output` holds the first
  // kOutputHead and the last kOutputTail of them, `outputCut` is set and the
  // bytes between were dropped.
  char output[kOutputMax];
  size_t outputLength = 0;
  bool outputCut = false;
  uint64_t outputTotal = 0;  // the bytes it wrote in all
  // The program was never started because the directory of its own it was
  // to run in could not be made (the code returned says why): a fault of
  // that one place, not of the program nor of the run.
  bool noOwnDirectory = false;
};

// Empties `run` for a new program.
void StartOutput(ProgramRun* run);
// Adds n bytes the program wrote: kept whole while they fit, then only the
// start and the latest kOutputTail bytes. Allocates nothing.
void KeepOutput(ProgramRun* run, const char* bytes, size_t n);
// Puts the kept end of the output in order once the program is done.
void EndOutput(ProgramRun* run);
