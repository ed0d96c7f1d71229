#include "tool/report.h"

#include <cstdio>
#include <cstring>

namespace {

const char* MessageFor(OsCode code) {
  switch (code) {
    case 2: return "File not found";
    case 3: return "Invalid filename";
    case 4: return "Too many open files";
    case 5: return "File access denied";
    case 100: return "Read beyond end of file";
    case 101: return "Disk full";
    case 106: return "Invalid numeric input";
    default: return nullptr;
  }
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
  if (std::strcmp(failure.className, "ERangeError") == 0) {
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
                        failure.className, module,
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

[[gnu::noinline]] void RaiseInOutError(OsCode code) {
  TFailure failure{"EInOutError", code,
                   Os().CodeOffset(__builtin_return_address(0))};
  ReportAndExit(failure);
}

[[gnu::noinline]] void RaiseRangeError() {
  TFailure failure{"ERangeError", 0,
                   Os().CodeOffset(__builtin_return_address(0))};
  ReportAndExit(failure);
}
