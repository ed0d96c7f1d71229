// The one way the tool ends on a failure: a single report on standard output
// and exit code 1. Nothing on the main path handles a failure locally.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

// The tool's own codes, for a record it could not move whole. The report
// knows them beside the system's codes (OsCode), which never take these
// values.
enum class RecordFault : int {
  ReadBeyondEof = 100,  // a record read came up short
  DiskFull = 101,       // a record write came up short, or the disk is full
};

enum class FailureKind { InOutError, RangeError };

struct TFailure {
  FailureKind kind;
  int code;            // EInOutError only: an OsCode or a RecordFault's
  uintptr_t location;  // offset from the executable's load address
};

// The message of a failure, without the appended full stop.
size_t FailureMessage(const TFailure& failure, char* out, size_t cap);
// The whole report text as written, CR LF line ends, no trailing line end.
size_t FormatReport(const TFailure& failure, const char* module, char* out,
                    size_t cap);

[[noreturn]] void ReportAndExit(const TFailure& failure);

[[noreturn]] void RaiseInOutError(OsCode code);
[[noreturn]] void RaiseInOutError(RecordFault fault);
[[noreturn]] void RaiseRangeError();

// Kept inline so the reported location is that of the failing operation.
[[gnu::always_inline]] inline void CheckIo(OsCode code) {
  if (code != kOsOk) RaiseInOutError(code);
}
