// A console program with no Ctrl+C handler of its own: it waits for ever,
// so only a control event (or the test's cleanup) ends it. The console
// tests run it beside the tool to prove that a Ctrl+C they send reaches the
// programs in the console at all.
//
//   ctrl_c_probe [EVENT]   sets the named event EVENT once it is running
//
// Exit codes 2 and 3 are its own troubles; a Ctrl+C ends it through the
// system's default handler.
#include <windows.h>

int main(int argc, char** argv) {
  if (argc > 1) {
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[1]);
    if (ready == nullptr || !SetEvent(ready)) return 2;
  }
  Sleep(INFINITE);
  return 3;
}
