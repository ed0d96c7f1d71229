// Windows test helper for the console tests, run under Wine in a terminal.
// It starts the tool in its own console, pauses it once the tool has written
// to a file in the current directory (so in the middle of a run, for
// certain), brings a control event to it, lets it go on and says how it
// ended.
//
//   ctrlhelper ctrl-c PROBE    starts PROBE, a program with no Ctrl+C
//                              handler, beside the paused tool and asks for
//                              Ctrl+C; the tool goes on once PROBE has ended
//   ctrlhelper break           sends Ctrl+Break through the console
//                              (GenerateConsoleCtrlEvent)
//   ctrlhelper break-thread    brings Ctrl+Break the way the console does on
//                              Windows: a thread started in the tool at
//                              CtrlRoutine
//   ctrlhelper ctrl-c-on-key   starts the tool and brings it Ctrl+C, the
//                              way the console does on Windows, at each key
//                              typed at the terminal, for as long as it runs;
//                              ends with the tool's exit code
//
// The tool is WINHELPER_PROGRAM, started with the command line in
// WINHELPER_CMDLINE. The helper speaks in lines beginning "ctrlhelper:"; the
// last one gives the tool's exit code in hex. Its own exit code is 0, or 90
// and up for its own troubles (96: the console refused the event).
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

// The control events are meant for the tool; the helper outlives them.
BOOL WINAPI Survive(DWORD) { return TRUE; }

// Each line the helper says stands on a line of its own, whole (the console
// would wrap it where a row of the tool's dots has left it): a line the
// tool has begun is ended first. The tool is paused or gone meanwhile.
void Say(const char* text) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD put;
  CONSOLE_SCREEN_BUFFER_INFO screen;
  if (GetConsoleScreenBufferInfo(out, &screen) &&
      screen.dwCursorPosition.X != 0)
    WriteFile(out, "\r\n", 2, &put, nullptr);
  WriteFile(out, text, static_cast<DWORD>(std::strlen(text)), &put, nullptr);
}

// `format` takes one %lu or %08lX.
void SayNumber(const char* format, unsigned long value) {
  char line[160];
  std::snprintf(line, sizeof line, format, value);
  Say(line);
}

int Fail(const char* what) {
  DWORD error = GetLastError();
  char line[160];
  std::snprintf(line, sizeof line, "ctrlhelper: %s failed, error %lu\r\n", what,
                error);
  Say(line);
  return 90;
}

bool Start(const char* program, char* commandLine, PROCESS_INFORMATION* pi) {
  STARTUPINFOA si;
  std::memset(&si, 0, sizeof si);
  si.cb = sizeof si;
  return CreateProcessA(program, commandLine, nullptr, nullptr, TRUE, 0,
                        nullptr, nullptr, &si, pi);
}

// A suspension takes effect some time after SuspendThread returns; the
// thread's context can be read only once it has.
bool Pause(HANDLE thread) {
  if (SuspendThread(thread) == static_cast<DWORD>(-1)) return false;
  CONTEXT context;
  context.ContextFlags = CONTEXT_CONTROL;
  return GetThreadContext(thread, &context);
}

// Waits for the first of two handles; -1 on failure.
int FirstOf(HANDLE a, HANDLE b) {
  HANDLE both[2] = {a, b};
  DWORD w = WaitForMultipleObjects(2, both, FALSE, INFINITE);
  if (w == WAIT_OBJECT_0) return 0;
  if (w == WAIT_OBJECT_0 + 1) return 1;
  return -1;
}

int CtrlC(const char* probeProgram) {
  char name[64];
  std::snprintf(name, sizeof name, "ctrlhelper-probe-%lu",
                GetCurrentProcessId());
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, name);
  if (ready == nullptr) return Fail("CreateEvent");
  static char commandLine[MAX_PATH * 2];
  std::snprintf(commandLine, sizeof commandLine, "ctrl_c_probe.exe %s", name);
  PROCESS_INFORMATION probe;
  if (!Start(probeProgram, commandLine, &probe))
    return Fail("starting the probe");
  int first = FirstOf(ready, probe.hProcess);
  if (first < 0) return Fail("waiting for the probe");
  if (first == 1) {
    Say("ctrlhelper: the probe ended before it was ready\r\n");
    return 95;
  }
  Say("ctrlhelper: paused, press Ctrl+C\r\n");
  // The probe ends only from a control event: its end shows that the key
  // reached the programs in this console, the tool among them.
  if (WaitForSingleObject(probe.hProcess, INFINITE) != WAIT_OBJECT_0)
    return Fail("waiting for the probe");
  DWORD code;
  if (!GetExitCodeProcess(probe.hProcess, &code))
    return Fail("GetExitCodeProcess");
  SayNumber("ctrlhelper: the probe ended, code %08lX\r\n", code);
  return 0;
}

int BreakThroughConsole() {
  if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0)) {
    SayNumber("ctrlhelper: the console refused Ctrl+Break, error %lu\r\n",
              GetLastError());
    return 96;
  }
  Say("ctrlhelper: Ctrl+Break sent\r\n");
  return 0;
}

// Brings `event` to the tool as the system's console does: it starts
// CtrlRoutine in the program for each event; the routine runs the
// program's handlers and, when none takes the event, ends the process.
// System DLLs sit at the same address in every process. Returns once the
// routine is done; 0, or the helper's trouble.
int BringEvent(HANDLE tool, DWORD event) {
  HMODULE kernelBase = GetModuleHandleA("kernelbase.dll");
  FARPROC routine =
      kernelBase ? GetProcAddress(kernelBase, "CtrlRoutine") : nullptr;
  if (routine == nullptr) return Fail("finding CtrlRoutine");
  HANDLE thread = CreateRemoteThread(
      tool, nullptr, 0,
      reinterpret_cast<LPTHREAD_START_ROUTINE>(
          reinterpret_cast<void*>(routine)),
      reinterpret_cast<void*>(static_cast<ULONG_PTR>(event)), 0, nullptr);
  if (thread == nullptr) {
    // A tool an earlier event has ended, or is ending, takes no more.
    DWORD code;
    if (GetExitCodeProcess(tool, &code) && code != STILL_ACTIVE) return 0;
    return Fail("CreateRemoteThread");
  }
  DWORD waited = WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  if (waited != WAIT_OBJECT_0) return Fail("waiting for CtrlRoutine");
  return 0;
}

int BreakThroughThread(HANDLE tool) {
  // Until the routine is done, the tool's own thread stays paused: whatever
  // its handler decided has been done when the tool goes on.
  if (int trouble = BringEvent(tool, CTRL_BREAK_EVENT)) return trouble;
  Say("ctrlhelper: Ctrl+Break delivered\r\n");
  return 0;
}

// Wine brings a key's Ctrl+C as a signal, and its handler starts a thread
// from inside it: landing in the middle of the C library's allocator, that
// hangs the process for good (Wine 8). The key is taken here instead and
// the event brought as Windows brings it, so that the test sees the tool's
// handling of Ctrl+C and not that fault. The key waits in the terminal
// until the console reads it, which the console starts doing once a
// program asks how much input there is.
int CtrlCOnKey(const char* program, char* commandLine) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD pending;
  if (!GetNumberOfConsoleInputEvents(input, &pending))
    return Fail("GetNumberOfConsoleInputEvents");
  PROCESS_INFORMATION tool;
  if (!Start(program, commandLine, &tool)) return Fail("starting the tool");
  for (;;) {
    int first = FirstOf(tool.hProcess, input);
    if (first < 0) return Fail("waiting for a key or the tool's end");
    if (first == 0) break;
    INPUT_RECORD records[16];
    DWORD got;
    if (!ReadConsoleInputW(input, records, 16, &got))
      return Fail("ReadConsoleInput");
    for (DWORD i = 0; i < got; ++i) {
      if (records[i].EventType != KEY_EVENT ||
          !records[i].Event.KeyEvent.bKeyDown)
        continue;
      if (int trouble = BringEvent(tool.hProcess, CTRL_C_EVENT)) {
        TerminateProcess(tool.hProcess, 1);
        return trouble;
      }
    }
  }
  DWORD code;
  if (!GetExitCodeProcess(tool.hProcess, &code))
    return Fail("GetExitCodeProcess");
  return static_cast<int>(code);
}

}  // namespace

int main(int argc, char** argv) {
  bool ctrlC = argc == 3 && std::strcmp(argv[1], "ctrl-c") == 0;
  bool breakConsole = argc == 2 && std::strcmp(argv[1], "break") == 0;
  bool breakThread = argc == 2 && std::strcmp(argv[1], "break-thread") == 0;
  bool onKey = argc == 2 && std::strcmp(argv[1], "ctrl-c-on-key") == 0;
  if (!ctrlC && !breakConsole && !breakThread && !onKey) {
    std::fprintf(stderr,
                 "usage: ctrlhelper ctrl-c PROBE | break | break-thread | "
                 "ctrl-c-on-key\n");
    return 93;
  }
  static char program[32768];
  static char commandLine[32768];
  if (!GetEnvironmentVariableA("WINHELPER_PROGRAM", program, sizeof program))
    return Fail("WINHELPER_PROGRAM");
  if (!GetEnvironmentVariableA("WINHELPER_CMDLINE", commandLine,
                               sizeof commandLine))
    return Fail("WINHELPER_CMDLINE");
  if (!SetConsoleCtrlHandler(Survive, TRUE))
    return Fail("SetConsoleCtrlHandler");
  if (onKey) return CtrlCOnKey(program, commandLine);

  // Watched before the tool starts, so that its first write is not missed.
  HANDLE change =
      FindFirstChangeNotificationA(".", FALSE, FILE_NOTIFY_CHANGE_LAST_WRITE);
  if (change == INVALID_HANDLE_VALUE)
    return Fail("FindFirstChangeNotification");
  PROCESS_INFORMATION tool;
  if (!Start(program, commandLine, &tool)) return Fail("starting the tool");
  int first = FirstOf(change, tool.hProcess);
  if (first < 0) return Fail("waiting for the tool's first write");
  if (first == 1) {
    Say("ctrlhelper: the run ended before it wrote anything\r\n");
    return 94;
  }
  if (!Pause(tool.hThread)) return Fail("pausing the tool");

  int trouble = ctrlC          ? CtrlC(argv[2])
                : breakConsole ? BreakThroughConsole()
                               : BreakThroughThread(tool.hProcess);
  if (trouble) {
    TerminateProcess(tool.hProcess, 1);
    return trouble;
  }
  // A tool that the event has ended has no thread left to resume.
  ResumeThread(tool.hThread);
  if (WaitForSingleObject(tool.hProcess, INFINITE) != WAIT_OBJECT_0)
    return Fail("waiting for the tool");
  DWORD code;
  if (!GetExitCodeProcess(tool.hProcess, &code))
    return Fail("GetExitCodeProcess");
  SayNumber("ctrlhelper: the run ended, code %08lX\r\n", code);
  return 0;
}
