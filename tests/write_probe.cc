// Loaded with LD_PRELOAD into a program by an end-to-end test: when the
// program ends, it tries to create the file named by PERSTAM_WRITE_PROBE,
// as code of the program's own could, and says on standard error (already
// open) whether the system let it: "write-probe: made" or "write-probe:
// refused <errno>". It shows what the kernel holds a program to, whatever
// the program's own code would do. Likewise with PERSTAM_CHMOD_PROBE: it
// tries to make that file's permission bits 0666, and says "chmod-probe:
// done" or "chmod-probe: refused <errno>".
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void Say(const char* line, int n) {
  if (n > 0 && write(STDERR_FILENO, line, static_cast<size_t>(n)) < 0) {
    // Nothing left to tell it on; the test sees no line and fails.
  }
}

void ChmodProbe() {
  const char* path = std::getenv("PERSTAM_CHMOD_PROBE");
  if (!path) return;
  char line[64];
  int n = chmod(path, 0666) == 0
              ? std::snprintf(line, sizeof line, "chmod-probe: done\n")
              : std::snprintf(line, sizeof line,
                              "chmod-probe: refused %d\n", errno);
  Say(line, n);
}

void Probe() {
  ChmodProbe();
  const char* path = std::getenv("PERSTAM_WRITE_PROBE");
  if (!path) return;
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  char line[64];
  int n = fd >= 0 ? std::snprintf(line, sizeof line, "write-probe: made\n")
                  : std::snprintf(line, sizeof line,
                                  "write-probe: refused %d\n", errno);
  if (fd >= 0) close(fd);
  Say(line, n);
}

// The probe is for the program it was loaded into: a program that one
// starts (kprnapraw's perstam) runs without it, its output its own.
__attribute__((constructor)) void Register() {
  unsetenv("LD_PRELOAD");
  std::atexit(Probe);
}

}  // namespace
