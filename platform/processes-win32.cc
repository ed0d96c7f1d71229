// Programs started on Windows, with their output taken through a pipe and
// no handle of ours handed on, one of them on a file held in place; and
// this process: its identity, its image's load address, its end.
#include "platform/platform-win32.h"

#include <cstring>

#include "platform/command_line.h"

// The start of the loaded executable image, provided by the linker.
extern "C" IMAGE_DOS_HEADER __ImageBase;
// The system's random source (advapi32's RtlGenRandom), known to the
// linker by this name alone.
extern "C" BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length);

namespace win32 {

uintptr_t Win32Platform::CodeOffset(const void* address) {
  return reinterpret_cast<uintptr_t>(address) -
         reinterpret_cast<uintptr_t>(&__ImageBase);
}

uint64_t Win32Platform::ProcessId() { return GetCurrentProcessId(); }

OsCode Win32Platform::RandomBytes(void* out, size_t n) {
  auto* bytes = static_cast<unsigned char*>(out);
  while (n > 0) {
    ULONG piece = n > 0x10000 ? 0x10000 : static_cast<ULONG>(n);
    if (!SystemFunction036(bytes, piece)) return kOsDeviceFailure;
    bytes += piece;
    n -= piece;
  }
  return kOsOk;
}

OsCode Win32Platform::RunProgram(const char* program,
                                 const char* const* arguments,
                                 size_t argumentCount, const char* directory,
                                 ProgramRun* run) {
  StartOutput(run);
  // The longest command line the system takes; the program's own name
  // goes first, as a shell puts it.
  // One for each thread: several programs may be started at once.
  thread_local char line[32768];
  line[0] = '\0';
  Quoting quoting = AppendCommandLineArgument(line, sizeof line, program);
  for (size_t i = 0; i < argumentCount && quoting == Quoting::Done; ++i)
    quoting = AppendCommandLineArgument(line, sizeof line, arguments[i]);
  if (quoting == Quoting::CannotCarry) return ERROR_INVALID_PARAMETER;
  if (quoting == Quoting::TooLong) return ERROR_FILENAME_EXCED_RANGE;
  // The line, the program and the directory as the system takes them.
  thread_local wchar_t wideLine[sizeof line];
  wchar_t wideProgram[kWideMax], wideDirectory[kWideMax];
  size_t units;
  if (OsCode code = Wide(line, std::strlen(line), wideLine, sizeof line,
                         &units))
    return code;
  if (OsCode code = Wide(program, wideProgram)) return code;
  if (OsCode code = Wide(directory, wideDirectory)) return code;

  HANDLE readEnd = nullptr;
  PROCESS_INFORMATION process{};
  if (OsCode code = StartPiped(wideProgram, wideLine, wideDirectory,
                               &readEnd, &process))
    return code;
  CloseHandle(process.hThread);
  OsCode code = TakeOutput(readEnd, process.hProcess, run);
  CloseHandle(process.hProcess);
  EndOutput(run);
  return code;
}

// Starts the program with a pipe for its output (and error) and the null
// device for its input; *readEnd is the pipe's end to read.
OsCode Win32Platform::StartPiped(const wchar_t* program, wchar_t* line,
                                 const wchar_t* directory, HANDLE* readEnd,
                                 PROCESS_INFORMATION* process) {
  // Only the child's ends are inheritable, and only they are handed on.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr,
                                  TRUE};
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(readEnd, &writeEnd, &inheritable, 0)) return LastError();
  HANDLE input = INVALID_HANDLE_VALUE;
  OsCode code = kOsOk;
  if (!SetHandleInformation(*readEnd, HANDLE_FLAG_INHERIT, 0)) {
    code = LastError();
  } else {
    input = CreateFileW(L"NUL", GENERIC_READ,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                        OPEN_EXISTING, 0, nullptr);
    if (input == INVALID_HANDLE_VALUE) code = LastError();
  }
  if (code == kOsOk)
    code = Start(program, line, directory, input, writeEnd, process);
  // The child holds its own copies now; ours would keep the pipe from
  // ever ending.
  CloseHandle(writeEnd);
  if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
  if (code != kOsOk) CloseHandle(*readEnd);
  return code;
}

// Read to the end, which comes when every holder of the write end has
// closed it, then the exit code once the program has ended. A failed read
// closes our end, so that a child still writing fails rather than waits
// for ever.
OsCode Win32Platform::TakeOutput(HANDLE readEnd, HANDLE process,
                                 ProgramRun* run) {
  OsCode code = kOsOk;
  char piece[4096];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(readEnd, piece, sizeof piece, &got, nullptr)) {
      if (GetLastError() != ERROR_BROKEN_PIPE) code = LastError();
      break;
    }
    KeepOutput(run, piece, got);
  }
  CloseHandle(readEnd);
  DWORD exitCode = 0;
  if (WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(process, &exitCode)) {
    code = LastError();
  }
  run->exitCode = exitCode;
  return code;
}

// Windows opens nothing relative to a handle, and a file held open
// without its deletion shared can be neither renamed nor replaced: the
// directory is held so (see OpenDirectory), and so is the file, so the
// name the program opens in the directory can only be the file, once
// it is seen to be. It is held for its attributes only: the program
// may still open it as it likes, exclusively too.
OsCode Win32Platform::RunProgramOnFile(const char* program, DirRef dir,
                                       const char* name,
                                       const FileFacts& identity,
                                       ProgramRun* run) {
  StartOutput(run);
  auto* open = reinterpret_cast<OpenDir*>(dir.handle);
  wchar_t path[kWideMax];
  size_t n = 0;
  if (OsCode code = PathIn(dir, name, 0, path, &n)) return code;
  HANDLE named = CreateFileW(path, FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                             nullptr);
  if (named == INVALID_HANDLE_VALUE) return LastError();
  BY_HANDLE_FILE_INFORMATION info;
  bool same = GetFileInformationByHandle(named, &info) &&
              !(info.dwFileAttributes &
                (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) &&
              FactsOf(info).volume == identity.volume &&
              FactsOf(info).index == identity.index;
  OsCode code = ERROR_CANT_RESOLVE_FILENAME;
  if (same) {
    thread_local char directory[kWideMax * 3 + 1];
    directory[Narrow(open->path, open->length, directory,
                     sizeof directory - 1)] = '\0';
    const char* const arguments[] = {name};
    code = RunProgram(program, arguments, 1, directory, run);
  }
  CloseHandle(named);
  return code;
}

// A program's current directory is at most MAX_PATH - 2 characters as a
// full path, room kept for the backslash the system adds: the program is
// started in the file's directory, which must be no longer.
OsCode Win32Platform::MayRunProgramOnFileIn(DirRef dir) {
  auto* open = reinterpret_cast<OpenDir*>(dir.handle);
  // Asked for several files at once, from the survey's readers.
  thread_local wchar_t given[kWideMax];
  thread_local wchar_t full[kWideMax];
  size_t n = open->length < kWideMax ? open->length : kWideMax - 1;
  std::memcpy(given, open->path, n * sizeof(wchar_t));
  given[n] = L'\0';
  DWORD length = GetFullPathNameW(given, kWideMax, full, nullptr);
  if (length == 0 || length >= kWideMax) return kOsOk;
  while (length > 3 && full[length - 1] == L'\\') --length;
  return length > MAX_PATH - 2 ? kOsFilenameTooLong : kOsOk;
}

void Win32Platform::Exit(int code) {
  WaitIfAlone();
  ExitProcess(static_cast<UINT>(code));
}

// Starts the program with these standard handles, handing on no other
// handle of ours, even one another part of the process made inheritable.
OsCode Win32Platform::Start(const wchar_t* program, wchar_t* line,
                            const wchar_t* directory, HANDLE input,
                            HANDLE output, PROCESS_INFORMATION* process) {
  HANDLE handed[2] = {input, output};
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  alignas(16) thread_local char listSpace[256];
  auto* list =
      reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listSpace);
  if (size > sizeof listSpace) return ERROR_NOT_ENOUGH_MEMORY;
  if (!InitializeProcThreadAttributeList(list, 1, 0, &size))
    return LastError();
  OsCode code = kOsOk;
  if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                 handed, sizeof handed, nullptr, nullptr)) {
    code = LastError();
  } else {
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input;
    startup.StartupInfo.hStdOutput = output;
    startup.StartupInfo.hStdError = output;
    startup.lpAttributeList = list;
    if (!CreateProcessW(program, line, nullptr, nullptr, TRUE,
                        EXTENDED_STARTUPINFO_PRESENT |
                            // Ctrl+C passes it by: it finishes its file.
                            CREATE_NEW_PROCESS_GROUP,
                        nullptr, directory,
                        &startup.StartupInfo, process))
      code = LastError();
  }
  DeleteProcThreadAttributeList(list);
  return code;
}

}  // namespace win32
