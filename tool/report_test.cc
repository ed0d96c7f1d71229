#include "tool/report.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/fake_platform.h"
#ifndef _WIN32
#include <cerrno>

#include "platform/os_error-posix.h"
#endif

namespace {

constexpr FailureKind kIo = FailureKind::InOutError;
constexpr FailureKind kRange = FailureKind::RangeError;

struct ReportCase {
  TFailure failure;
  const char* module;
  const char* text;
};

TEST(FormatReport, Layout) {
  const ReportCase cases[] = {
      {{kIo, 2, 0x1A2B}, "perstam",
       "Exception EInOutError in module perstam at 00001A2B.\r\n"
       "File not found."},
      {{kIo, 3, 0}, "perstam.exe",
       "Exception EInOutError in module perstam.exe at 00000000.\r\n"
       "Invalid filename."},
      {{kIo, 4, 0xABCDEF}, "p", "Exception EInOutError in module p at 00ABCDEF.\r\nToo many open files."},
      {{kIo, 5, 1}, "p", "Exception EInOutError in module p at 00000001.\r\nFile access denied."},
      {{kIo, 100, 1}, "p", "Exception EInOutError in module p at 00000001.\r\nRead beyond end of file."},
      {{kIo, 101, 1}, "p", "Exception EInOutError in module p at 00000001.\r\nDisk full."},
      {{kIo, 106, 1}, "p", "Exception EInOutError in module p at 00000001.\r\nInvalid numeric input."},
      {{kIo, 32, 0xFFFFFFFF}, "p",
       "Exception EInOutError in module p at FFFFFFFF.\r\nI/O error 32."},
      {{kIo, 1117, 1}, "p", "Exception EInOutError in module p at 00000001.\r\nI/O error 1117."},
      {{kRange, 0, 0x10}, "perstam",
       "Exception ERangeError in module perstam at 00000010.\r\n"
       "Range check error."},
  };
  for (const ReportCase& c : cases) {
    char out[512];
    size_t n = FormatReport(c.failure, c.module, out, sizeof out);
    EXPECT_EQ(std::string(c.text), std::string(out, n));
  }
}

// A text exactly as long as the buffer, its NUL included, is whole; one
// byte longer is cut by one, NUL-ended, and the length says so: never the
// buffer's size, never a byte past it.
TEST(FormatReport, TextsAtTheBuffersLength) {
  const char kMessage[] = "I/O error 1117";  // 14 bytes
  const char kReport[] =
      "Exception EInOutError in module p at 00000001.\r\nI/O error 1117.";
  const size_t kReportLength = sizeof kReport - 1;  // 63
  const TFailure failure{kIo, 1117, 1};
  for (size_t cap : {size_t{15}, size_t{14}, size_t{16}}) {
    char out[32];
    std::memset(out, '#', sizeof out);
    size_t n = FailureMessage(failure, out, cap);
    std::string expected = std::string(kMessage).substr(0, cap - 1);
    EXPECT_EQ(expected, std::string(out, n)) << cap;
    EXPECT_EQ('\0', out[n]) << cap;
    EXPECT_EQ('#', out[cap]) << cap;
  }
  for (size_t cap : {kReportLength + 1, kReportLength, kReportLength + 2}) {
    char out[96];
    std::memset(out, '#', sizeof out);
    size_t n = FormatReport(failure, "p", out, cap);
    std::string expected = std::string(kReport).substr(0, cap - 1);
    EXPECT_EQ(expected, std::string(out, n)) << cap;
    EXPECT_EQ('\0', out[n]) << cap;
    EXPECT_EQ('#', out[cap]) << cap;
  }
}

#ifndef _WIN32
// Linux errors read as the messages the Windows program gives for the same
// trouble.
TEST(FailureMessage, OfLinuxErrors) {
  const struct {
    int error;
    const char* message;
  } cases[] = {
      {ENOENT, "File not found"},     {ENOTDIR, "Invalid filename"},
      {EMFILE, "Too many open files"}, {ENFILE, "Too many open files"},
      {EACCES, "File access denied"}, {EPERM, "File access denied"},
      {EISDIR, "File access denied"}, {EROFS, "File access denied"},
      {ETXTBSY, "File access denied"}, {ENXIO, "File access denied"},
      {EWOULDBLOCK, "I/O error 32"},  {ELOOP, "I/O error 1921"},
      {EPIPE, "I/O error 109"},       {ENOSPC, "I/O error 112"},
      {EDQUOT, "I/O error 112"},      {EIO, "I/O error 1117"},
      {ENAMETOOLONG, "I/O error 206"}, {EBADF, "I/O error 6"},
      {EINVAL, "I/O error 87"},       {ENOLINK, "I/O error 31"},
      {EPROTO, "I/O error 31"},
  };
  for (const auto& c : cases) {
    char out[64];
    size_t n =
        FailureMessage({kIo, MapErrno(c.error), 0}, out, sizeof out);
    EXPECT_EQ(std::string(c.message), std::string(out, n)) << c.error;
  }
  // Nothing unforeseen reads as success.
  for (int e : {ENOLINK, EPROTO, EOVERFLOW, 4095}) EXPECT_NE(0, MapErrno(e));
}
#endif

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
  using FakePlatform::ConsoleWrite;
  OsCode ConsoleWrite(ConsoleText kind, const char* bytes, size_t n,
                      size_t* shown) override {
    if (kind == ConsoleText::Report && !nested) {
      nested = true;
      RaiseInOutError(109);
    }
    return FakePlatform::ConsoleWrite(kind, bytes, n, shown);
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
