// Windows test helper for the end-to-end suites, run under Wine.
//
//   winhelper run                 runs the command line in WINHELPER_CMDLINE
//   winhelper hold FILE [shared]  the same, while holding FILE open for
//                                 reading, with no sharing (or, given
//                                 "shared", sharing reading and writing)
//   winhelper version PROGRAM     tells PROGRAM's version information as
//                                 the system reads it
//
// The command line reaches the started program exactly as given (no C
// runtime quoting in between); its first word is only a name, the program
// started is WINHELPER_PROGRAM. Standard handles are passed on. The exit
// code is the started program's, or 90 and up for the helper's own
// troubles.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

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


// The version information of PROGRAM as the system's own calls read it
// (those Explorer's Properties use), one "Name=Value" line each in UTF-8:
// the fixed file version, then each string of the first translation.
int ShowVersion(const char* program) {
  static const wchar_t* const names[] = {
      L"FileDescription", L"FileVersion",      L"InternalName",
      L"LegalCopyright",  L"OriginalFilename", L"ProductName",
      L"ProductVersion"};
  wchar_t path[MAX_PATH];
  if (!MultiByteToWideChar(CP_ACP, 0, program, -1, path, MAX_PATH))
    return Fail("MultiByteToWideChar");
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(path, &ignored);
  if (size == 0) return Fail("GetFileVersionInfoSize");
  static char block[65536];
  if (size > sizeof block) return Fail("the version's size");
  if (!GetFileVersionInfoW(path, 0, size, block))
    return Fail("GetFileVersionInfo");
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block, L"\\", reinterpret_cast<void**>(&fixed),
                      &length) ||
      length < sizeof *fixed)
    return Fail("VerQueryValue of the fixed part");
  std::printf("Fixed=%lu.%lu.%lu.%lu\n", fixed->dwFileVersionMS >> 16,
              fixed->dwFileVersionMS & 0xFFFF, fixed->dwFileVersionLS >> 16,
              fixed->dwFileVersionLS & 0xFFFF);
  struct Translation {
    WORD language, codePage;
  }* translation = nullptr;
  if (!VerQueryValueW(block, L"\\VarFileInfo\\Translation",
                      reinterpret_cast<void**>(&translation), &length) ||
      length < sizeof *translation)
    return Fail("VerQueryValue of the translation");
  std::printf("Translation=%04x%04x\n", translation->language,
              translation->codePage);
  for (const wchar_t* name : names) {
    wchar_t key[128];
    std::swprintf(key, 128, L"\\StringFileInfo\\%04x%04x\\%ls",
                  translation->language, translation->codePage, name);
    wchar_t* value = nullptr;
    if (!VerQueryValueW(block, key, reinterpret_cast<void**>(&value),
                        &length))
      continue;  // missing: its line is missing
    char name8[128], value8[1024];
    WideCharToMultiByte(CP_UTF8, 0, name, -1, name8, sizeof name8, nullptr,
                        nullptr);
    if (!WideCharToMultiByte(CP_UTF8, 0, value, -1, value8, sizeof value8,
                             nullptr, nullptr))
      return Fail("WideCharToMultiByte");
    std::printf("%s=%s\n", name8, value8);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "run") == 0) return RunChild();
  if (argc == 3 && std::strcmp(argv[1], "version") == 0)
    return ShowVersion(argv[2]);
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
  std::fprintf(stderr,
               "usage: winhelper run | winhelper hold FILE [shared] | "
               "winhelper version PROGRAM\n");
  return 93;
}
