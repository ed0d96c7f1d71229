// Windows test helper for the end-to-end suites, run under Wine.
//
//   winhelper run                 runs the command line in WINHELPER_CMDLINE
//   winhelper hold FILE [shared]  the same, while holding FILE open for
//                                 reading, with no sharing (or, given
//                                 "shared", sharing reading and writing)
//
// The command line reaches the started program exactly as given (no C
// runtime quoting in between); its first word is only a name, the program
// started is WINHELPER_PROGRAM. Standard handles are passed on. The exit
// code is the started program's, or 90 and up for the helper's own
// troubles.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

int Fail(const char* what) {
  std::fprintf(stderr, "winhelper: %s failed, error %lu\n", what,
               GetLastError());
  return 90;
}

int RunChild() {
  static char program[32768];
  static char commandLine[32768];
  if (!GetEnvironmentVariableA("WINHELPER_PROGRAM", program, sizeof program))
    return Fail("WINHELPER_PROGRAM");
  if (!GetEnvironmentVariableA("WINHELPER_CMDLINE", commandLine,
                               sizeof commandLine))
    return Fail("WINHELPER_CMDLINE");
  STARTUPINFOA si;
  std::memset(&si, 0, sizeof si);
  si.cb = sizeof si;
  PROCESS_INFORMATION pi;
  if (!CreateProcessA(program, commandLine, nullptr, nullptr, TRUE, 0,
                      nullptr, nullptr, &si, &pi))
    return Fail("CreateProcess");
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 91;
  if (!GetExitCodeProcess(pi.hProcess, &code)) code = 92;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<int>(code);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "run") == 0) return RunChild();
  if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "hold") == 0) {
    DWORD share = argc == 4 && std::strcmp(argv[3], "shared") == 0
                      ? FILE_SHARE_READ | FILE_SHARE_WRITE
                      : 0;
    HANDLE h = CreateFileA(argv[2], GENERIC_READ, share, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Fail("CreateFile");
    int code = RunChild();
    CloseHandle(h);
    return code;
  }
  std::fprintf(stderr, "usage: winhelper run | winhelper hold FILE [shared]\n");
  return 93;
}
