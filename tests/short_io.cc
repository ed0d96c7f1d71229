// Loaded with LD_PRELOAD into the program by an end-to-end test: every
// pread and pwrite then moves a little over half of what it was asked for,
// never a whole number of entries, as on a file system that takes
// transfers in pieces without an error. The program must continue each one.
// At exit the numbers of reads and of writes cut short go to the file named
// by PERSTAM_SHORT_IO_LOG, so that the test knows the cuts happened to
// both.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

unsigned long readsCut = 0;
unsigned long writesCut = 0;

size_t Shorter(size_t n, unsigned long& cut) {
  if (n < 3) return n;
  ++cut;
  return n / 2 + 1;
}

template <typename Fn>
Fn Next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

using ReadFn = ssize_t (*)(int, void*, size_t, off_t);
using WriteFn = ssize_t (*)(int, const void*, size_t, off_t);
using Read64Fn = ssize_t (*)(int, void*, size_t, off64_t);
using Write64Fn = ssize_t (*)(int, const void*, size_t, off64_t);

__attribute__((destructor)) void Tell() {
  const char* log = std::getenv("PERSTAM_SHORT_IO_LOG");
  if (!log) return;
  int fd = open(log, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  char text[64];
  int n = std::snprintf(text, sizeof text, "%lu %lu\n", readsCut, writesCut);
  // A failed write leaves the log short, which the test reports.
  if (n > 0 && write(fd, text, static_cast<size_t>(n)) < 0) readsCut = 0;
  close(fd);
}

}  // namespace

// Both names: which one a program calls depends on its off_t.
extern "C" ssize_t pread(int fd, void* buf, size_t n, off_t offset) {
  static ReadFn next = Next<ReadFn>("pread");
  return next(fd, buf, Shorter(n, readsCut), offset);
}

extern "C" ssize_t pread64(int fd, void* buf, size_t n, off64_t offset) {
  static Read64Fn next = Next<Read64Fn>("pread64");
  return next(fd, buf, Shorter(n, readsCut), offset);
}

extern "C" ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset) {
  static WriteFn next = Next<WriteFn>("pwrite");
  return next(fd, buf, Shorter(n, writesCut), offset);
}

extern "C" ssize_t pwrite64(int fd, const void* buf, size_t n,
                            off64_t offset) {
  static Write64Fn next = Next<Write64Fn>("pwrite64");
  return next(fd, buf, Shorter(n, writesCut), offset);
}
