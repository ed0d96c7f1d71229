// A program for the tests of starting programs: it shows what it was given
// and where it runs, and ends as it is told.
//
//   run_helper show CODE ARGS...   its directory, each of ARGS (in hex), the
//                                  bytes its input held, the other handles
//                                  it got; then ends with CODE
//   run_helper flood N             "start", N dots, then "end" on standard
//                                  error; ends with 3
//   run_helper kill                ends itself with SIGTERM (POSIX)
//   run_helper handle HEX          the size of the file handle HEX holds here,
//                                  or "closed" (Windows)
//   run_helper lock DIR ex|sh      locks directory DIR (LockDirectory),
//                                  exclusively or shared, shows "lock=" and
//                                  the code, and ends holding it
//
// Its arguments are taken through the platform, so that on Windows they
// are split from the command line as the package's programs split it.
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace {

std::string Argument(int index) {
  char text[1024];
  size_t n = Os().Argument(index, text, sizeof text - 1);
  return std::string(text, n);
}

void Out(const std::string& text) {
  if (Os().ConsoleWrite(ConsoleText::Report, text.data(), text.size()) !=
      kOsOk)
    std::exit(100);
}

void Err(const char* text) {
#ifdef _WIN32
  DWORD put = 0;
  if (!WriteFile(GetStdHandle(STD_ERROR_HANDLE), text,
                 static_cast<DWORD>(std::strlen(text)), &put, nullptr))
    std::exit(101);
#else
  if (write(2, text, std::strlen(text)) < 0) std::exit(101);
#endif
}

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

// The bytes standard input holds, read to its end; -1 when it cannot be read.
long InputBytes() {
  long total = 0;
  char piece[256];
  for (;;) {
#ifdef _WIN32
    DWORD got = 0;
    if (!ReadFile(GetStdHandle(STD_INPUT_HANDLE), piece, sizeof piece, &got,
                  nullptr))
      return GetLastError() == ERROR_BROKEN_PIPE ? total : -1;
#else
    ssize_t got = read(0, piece, sizeof piece);
    if (got < 0) return -1;
#endif
    if (got == 0) return total;
    total += static_cast<long>(got);
  }
}

// The descriptors above the standard ones that are open.
std::string OtherHandles() {
  std::string open;
#ifndef _WIN32
  for (int fd = 3; fd < 1024; ++fd)
    if (fcntl(fd, F_GETFD) != -1) {
      open += ' ';
      open += std::to_string(fd);
    }
#endif
  return open;
}

}  // namespace

int main(int argc, char** argv) {
  Os().Start(argc, argv);
  std::string action = Argument(1);
  if (action == "show") {
    char dir[4096];
    size_t n = Os().CurrentDirectory(dir, sizeof dir - 1);
    Out("dir=" + std::string(dir, n) + "\n");
    for (int i = 3; i <= Os().ArgumentCount(); ++i)
      Out("arg=" + Hex(Argument(i)) + "\n");
    Out("stdin=" + std::to_string(InputBytes()) + "\n");
    Out("open=" + OtherHandles() + "\n");
    return std::atoi(Argument(2).c_str());
  }
  if (action == "flood") {
    Out("start\n");
    long dots = std::atol(Argument(2).c_str());
    std::string some(1000, '.');
    for (long done = 0; done < dots; done += 1000)
      Out(some.substr(0, static_cast<size_t>(
                             dots - done < 1000 ? dots - done : 1000)));
    Err("end");
    return 3;
  }
#ifndef _WIN32
  if (action == "kill") {
    kill(getpid(), SIGTERM);
    return 99;  // reached only when the signal is ignored or blocked
  }
#else
  if (action == "handle") {
    HANDLE h = reinterpret_cast<HANDLE>(
        static_cast<uintptr_t>(std::strtoull(Argument(2).c_str(), nullptr, 16)));
    LARGE_INTEGER size;
    Out(GetFileSizeEx(h, &size) ? "size=" + std::to_string(size.QuadPart)
                                : "closed");
    return 0;
  }
#endif
  if (action == "lock") {
    FileRef lock;
    OsCode code = Os().LockDirectory(Argument(2).c_str(), Argument(3) == "ex",
                                     &lock);
    Out("lock=" + std::to_string(code));
    return 0;  // the lock, if taken, goes with the process
  }
  Out("unknown action\n");
  return 98;
}
