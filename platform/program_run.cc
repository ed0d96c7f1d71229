#include "platform/program_run.h"

#include <algorithm>

// While the output fits it is kept as it comes. Past that the space after
// the head is a ring of the latest bytes, whose oldest byte sits where the
// next one goes; EndOutput turns the ring into plain order.
namespace {

size_t RingAt(uint64_t total) {
  return static_cast<size_t>((total - ProgramRun::kOutputHead) %
                             ProgramRun::kOutputTail);
}

}  // namespace

void StartOutput(ProgramRun* run) {
  run->exitCode = 0;
  run->signal = 0;
  run->outputLength = 0;
  run->outputCut = false;
  run->outputTotal = 0;
  run->noOwnDirectory = false;
}

void KeepOutput(ProgramRun* run, const char* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    uint64_t at = run->outputTotal++;
    if (at < ProgramRun::kOutputMax)
      run->output[at] = bytes[i];
    else
      run->output[ProgramRun::kOutputHead + RingAt(at)] = bytes[i];
  }
}

void EndOutput(ProgramRun* run) {
  uint64_t total = run->outputTotal;
  run->outputCut = total > ProgramRun::kOutputMax;
  run->outputLength = run->outputCut ? ProgramRun::kOutputMax
                                     : static_cast<size_t>(total);
  if (run->outputCut) {
    char* tail = run->output + ProgramRun::kOutputHead;
    std::rotate(tail, tail + RingAt(total),
                run->output + ProgramRun::kOutputMax);
  }
}
