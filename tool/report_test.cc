#include "tool/report.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/fake_platform.h"

namespace {

struct ReportCase {
  TFailure failure;
  const char* module;
  const char* text;
};

TEST(FormatReport, Layout) {
  const ReportCase cases[] = {
      {{"EInOutError", 2, 0x1A2B}, "perstam",
       "Exception EInOutError in module perstam at 00001A2B.\r\n"
       "File not found."},
      {{"EInOutError", 3, 0}, "perstam.exe",
       "Exception EInOutError in module perstam.exe at 00000000.\r\n"
       "Invalid filename."},
      {{"EInOutError", 4, 0xABCDEF}, "p", "Exception EInOutError in module p at 00ABCDEF.\r\nToo many open files."},
      {{"EInOutError", 5, 1}, "p", "Exception EInOutError in module p at 00000001.\r\nFile access denied."},
      {{"EInOutError", 100, 1}, "p", "Exception EInOutError in module p at 00000001.\r\nRead beyond end of file."},
      {{"EInOutError", 101, 1}, "p", "Exception EInOutError in module p at 00000001.\r\nDisk full."},
      {{"EInOutError", 106, 1}, "p", "Exception EInOutError in module p at 00000001.\r\nInvalid numeric input."},
      {{"EInOutError", 32, 0xFFFFFFFF}, "p",
       "Exception EInOutError in module p at FFFFFFFF.\r\nI/O error 32."},
      {{"EInOutError", 1117, 1}, "p", "Exception EInOutError in module p at 00000001.\r\nI/O error 1117."},
      {{"ERangeError", 0, 0x10}, "perstam",
       "Exception ERangeError in module perstam at 00000010.\r\n"
       "Range check error."},
  };
  for (const ReportCase& c : cases) {
    char out[512];
    size_t n = FormatReport(c.failure, c.module, out, sizeof out);
    EXPECT_EQ(std::string(c.text), std::string(out, n));
  }
}

TEST(ReportAndExit, OneWriteToStandardOutputThenExitOne) {
  FakePlatform os;
  os.executablePath = "/usr/local/bin/perstam";
  os.console = "Konwertuje...";
  int code = RunToExit([] { RaiseInOutError(2); });
  EXPECT_EQ(1, code);
  // It continues wherever the console stood, with no line end before it.
  EXPECT_EQ(0u, os.console.find(
                    "Konwertuje...Exception EInOutError in module perstam at "));
  EXPECT_EQ(std::string("\r\nFile not found."),
            os.console.substr(os.console.size() - 17));
}

TEST(ReportAndExit, LocationIsTheRaisingCodeRelativeToTheLoadAddress) {
  FakePlatform os;
  os.loadAddress = 0;
  RunToExit([] { RaiseRangeError(); });
  // With a zero load address the location is the raw address: somewhere in
  // this program's code, so certainly not zero.
  EXPECT_EQ(std::string::npos, os.console.find("at 00000000."));
}

// A failure while the report is being written ends the process without a
// second report.
class FailingReportPlatform : public FakePlatform {
 public:
  OsCode ConsoleWrite(ConsoleText kind, const char* bytes, size_t n) override {
    if (kind == ConsoleText::Report && !nested) {
      nested = true;
      RaiseInOutError(109);
    }
    return FakePlatform::ConsoleWrite(kind, bytes, n);
  }
  bool nested = false;
};

TEST(ReportAndExit, NestedFailureDoesNotReportAgain) {
  FailingReportPlatform os;
  int code = RunToExit([] { RaiseInOutError(2); });
  EXPECT_EQ(1, code);
  EXPECT_TRUE(os.nested);
  EXPECT_EQ("", os.console);
  // The guard is released once the (test) process has unwound.
  os.nested = true;
  EXPECT_EQ(1, RunToExit([] { RaiseInOutError(2); }));
  EXPECT_NE(std::string::npos, os.console.find("File not found."));
}

}  // namespace
