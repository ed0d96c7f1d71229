#include "tool/report.h"

#include <cstdio>

namespace {

// The runtime's code for a number that does not read; its message stands
// in the table though nothing here raises it.
constexpr int kInvalidNumericInput = 106;

const char* MessageFor(int code) {
  switch (code) {
    case kOsFileNotFound: return "File not found";
    case kOsPathNotFound: return "Invalid filename";
    case kOsTooManyOpenFiles: return "Too many open files";
    case kOsAccessDenied: return "File access denied";
    case static_cast<int>(RecordFault::ReadBeyondEof):
      return "Read beyond end of file";
    case static_cast<int>(RecordFault::DiskFull): return "Disk full";
    case kInvalidNumericInput: return "Invalid numeric input";
    default: return nullptr;
  }
}

const char* ClassName(FailureKind kind) {
  return kind == FailureKind::RangeError ? "ERangeError" : "EInOutError";
}

bool reporting = false;

// Holds the guard for the report's duration. The process ends before it is
// released; only a test platform, whose exit unwinds, ever releases it.
struct ReportGuard {
  ReportGuard() { reporting = true; }
  ~ReportGuard() { reporting = false; }
};

// Static so that reporting needs no memory: a failure may be running out
// of it.
char reportText[512];
char moduleName[256];

}  // namespace

size_t FailureMessage(const TFailure& failure, char* out, size_t cap) {
  int n;
  if (failure.kind == FailureKind::RangeError) {
    n = std::snprintf(out, cap, "Range check error");
  } else if (const char* fixed = MessageFor(failure.code)) {
    n = std::snprintf(out, cap, "%s", fixed);
  } else {
    n = std::snprintf(out, cap, "I/O error %d", failure.code);
  }
  if (n < 0) return 0;
  return static_cast<size_t>(n) < cap ? static_cast<size_t>(n) : cap - 1;
}

size_t FormatReport(const TFailure& failure, const char* module, char* out,
                    size_t cap) {
  char message[64];
  size_t len = FailureMessage(failure, message, sizeof message);
  const char* stop = (len > 0 && message[len - 1] != '.') ? "." : "";
  // No source-position line: the build keeps no position table.
  int n = std::snprintf(out, cap, "Exception %s in module %s at %08X.\r\n%s%s",
                        ClassName(failure.kind), module,
                        static_cast<unsigned>(failure.location & 0xFFFFFFFFu),
                        message, stop);
  if (n < 0) return 0;
  return static_cast<size_t>(n) < cap ? static_cast<size_t>(n) : cap - 1;
}

void ReportAndExit(const TFailure& failure) {
  // A failure while reporting must not report again; it only ends the run.
  if (reporting) EndProcess(1);
  ReportGuard guard;
  Os().ModuleName(moduleName, sizeof moduleName - 1);
  size_t n = FormatReport(failure, moduleName, reportText, sizeof reportText);
  // The result is deliberately not acted on: there is no one left to tell.
  (void)Os().ConsoleWrite(ConsoleText::Report, reportText, n);
  EndProcess(1);
}

// Each raising routine is kept out of line so that its return address is
// the location of the call that failed.
[[gnu::noinline]] void RaiseInOutError(OsCode code) {
  ReportAndExit({FailureKind::InOutError, code,
                 Os().CodeOffset(__builtin_return_address(0))});
}

[[gnu::noinline]] void RaiseInOutError(RecordFault fault) {
  ReportAndExit({FailureKind::InOutError, static_cast<int>(fault),
                 Os().CodeOffset(__builtin_return_address(0))});
}

[[gnu::noinline]] void RaiseRangeError() {
  ReportAndExit({FailureKind::RangeError, 0,
                 Os().CodeOffset(__builtin_return_address(0))});
}
