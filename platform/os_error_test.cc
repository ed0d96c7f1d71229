/*
 * Pins errno translation for calls with no special context: listed errors must give exact codes,
 * unlisted ones merely a non-zero code.
 */
#include "platform/os_error-posix.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(MapErrno, GivesTheCodesTheReportKnows) {
  const struct {
    int error;
    OsCode code;
  } cases[] = {
      {0, 0},          {ENOENT, 2},   {ENOTDIR, 3},    {EMFILE, 4},
      {ENFILE, 4},     {EACCES, 5},   {EPERM, 5},      {EISDIR, 5},
      {EROFS, 5},      {ETXTBSY, 5},  {EWOULDBLOCK, 32}, {EPIPE, 109},
      {ENOSPC, 112},   {EDQUOT, 112}, {EIO, 1117},     {ENAMETOOLONG, 206},
      {EBADF, 6},      {EINVAL, 87},
  };
  // The call defaults to ErrnoCall::Any, so ENOENT gives 2 here; under NewFile it would give 3.
  for (const auto& c : cases) EXPECT_EQ(c.code, MapErrno(c.error)) << c.error;
}

TEST(MapErrno, UnlistedErrorsStillFail) {
  // Anything unforeseen must still read as a failure, never as success.
  for (int e : {ENOLINK, EPROTO, EOVERFLOW, 4095}) EXPECT_NE(0, MapErrno(e));
}

}  // namespace
