// Landlock: a process states which file-system actions it handles and
// which directories it still allows them in; the kernel then refuses the
// rest, for the process and every child, until they end. Every action
// that changes the disk is handled here (writing or truncating a file,
// making or removing an entry, moving one between directories); reading
// stays free. The ABI grows with the kernel: an action the running kernel
// does not know is left out, and a kernel without Landlock (or with it
// switched off) leaves the process as it was.
//
// Rights already held stay: open files, the console among them, can still
// be written. That is why the programs give up their rights before they
// open anything.
//
// Landlock's rules go by what a path may have written into it, not by who
// owns a file, its permission bits, times, extended attributes or inode
// flags: those calls are taken away by a seccomp filter, a short program
// the kernel runs on every system call, which makes each of them fail
// with EPERM. The filter is written out here as it is (a few dozen
// instructions) rather than through a library, as the Landlock calls are.
#include "platform/write_limit-posix.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/fs.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <system_error>
#include <thread>

// Rights of later ABIs, by their kernel values, for headers older than the
// kernel the program runs on (Debian 12's stop at ABI 2): without them a
// file outside could still be cut to nothing.
#ifndef LANDLOCK_ACCESS_FS_REFER
#define LANDLOCK_ACCESS_FS_REFER (1ULL << 13)
#endif
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif

namespace {

int CreateRuleset(const landlock_ruleset_attr* attr, size_t size,
                  uint32_t flags) {
  return static_cast<int>(syscall(SYS_landlock_create_ruleset, attr, size,
                                  flags));
}

int AddRule(int ruleset, const landlock_path_beneath_attr* rule) {
  return static_cast<int>(syscall(SYS_landlock_add_rule, ruleset,
                                  LANDLOCK_RULE_PATH_BENEATH, rule, 0));
}

int RestrictSelf(int ruleset) {
  return static_cast<int>(syscall(SYS_landlock_restrict_self, ruleset, 0));
}

// Every action that changes the disk, as far as the kernel's ABI knows it.
uint64_t WriteRights(int abi) {
  uint64_t rights =
      LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
      LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
      LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
      LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO |
      LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;
  if (abi >= 2) rights |= LANDLOCK_ACCESS_FS_REFER;
  if (abi >= 3) rights |= LANDLOCK_ACCESS_FS_TRUNCATE;
  return rights;
}

}  // namespace

bool LimitWritesWithLandlock(const char* const* paths, size_t count) {
  int abi = CreateRuleset(nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (abi < 1) return false;
  landlock_ruleset_attr attr = {};
  attr.handled_access_fs = WriteRights(abi);
  int ruleset = CreateRuleset(&attr, sizeof attr, 0);
  if (ruleset < 0) return false;
  bool ok = true;
  for (size_t i = 0; i < count && ok; ++i) {
    // The directory as it is now; a link in its place is not followed, so
    // the right goes to the directory the caller checked.
    int dir = open(paths[i], O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) continue;
    landlock_path_beneath_attr rule = {};
    rule.allowed_access = attr.handled_access_fs;
    rule.parent_fd = dir;
    ok = AddRule(ruleset, &rule) == 0;
    close(dir);
  }
  // Without it an unprivileged process may not restrict itself; it also
  // keeps a set-user-ID program from being started with more rights.
  ok = ok && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
       RestrictSelf(ruleset) == 0;
  close(ruleset);
  return ok;
}

namespace {

#if defined(__x86_64__)
constexpr uint32_t kNativeArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr uint32_t kNativeArch = AUDIT_ARCH_AARCH64;
#else
constexpr uint32_t kNativeArch = 0;  // no filter: the numbers are unknown
#endif

// fchmodat2 (Linux 6.6) has the same number everywhere; Debian 12's
// headers do not know it yet.
#ifndef __NR_fchmodat2
#define __NR_fchmodat2 452
#endif

// The calls that change metadata by a file's name (or relative to a
// directory), which neither program makes; those older calls a
// newer architecture never had are left out there.
constexpr long kByName[] = {
#ifdef __NR_chmod
    __NR_chmod,
#endif
#ifdef __NR_chown
    __NR_chown,
#endif
#ifdef __NR_lchown
    __NR_lchown,
#endif
#ifdef __NR_utime
    __NR_utime,
#endif
#ifdef __NR_utimes
    __NR_utimes,
#endif
#ifdef __NR_futimesat
    __NR_futimesat,
#endif
    __NR_fchmodat,   __NR_fchmodat2,  __NR_fchownat,  __NR_utimensat,
    __NR_setxattr,   __NR_lsetxattr,  __NR_fsetxattr, __NR_removexattr,
    __NR_lremovexattr, __NR_fremovexattr,
};
// ... and on an open file, which kprnapraw makes on its own copies
// (CopyRights) and no program it starts needs.
constexpr long kOnOpenFiles[] = {__NR_fchmod, __NR_fchown};

// The inode flags (immutable, append-only, ...) are set by ioctl on an
// open file, even one opened only to be read.
constexpr uint32_t kFlagRequests[] = {
    static_cast<uint32_t>(FS_IOC_SETFLAGS),
    static_cast<uint32_t>(FS_IOC_FSSETXATTR),
};

constexpr size_t kFilterMax = 64;

struct Filter {
  sock_filter code[kFilterMax];
  unsigned short size = 0;
  void Add(sock_filter op) { code[size++] = op; }
  // Refused when the number loaded equals `value`.
  void Refuse(uint32_t value) {
    Add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 0, 1));
    Add(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM));
  }
};

// Installs the filter refusing the calls by name, and with `onOpenFiles`
// those on open files too: on every thread of the process with
// `everyThread`, else on the calling thread alone. A call of another
// architecture's numbering is refused whole: neither program makes one.
bool InstallFilter(bool onOpenFiles, bool everyThread) {
  if (kNativeArch == 0) return false;
  Filter f;
  f.Add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
  f.Add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kNativeArch, 1, 0));
  f.Add(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM));
  f.Add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
#if defined(__x86_64__)
  // The x32 numbering shares the architecture's mark.
  f.Add(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 0, 1));
  f.Add(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM));
#endif
  for (long nr : kByName) f.Refuse(static_cast<uint32_t>(nr));
  if (onOpenFiles)
    for (long nr : kOnOpenFiles) f.Refuse(static_cast<uint32_t>(nr));
  // ioctl: its request is the low word of its second argument (both
  // architectures are little-endian).
  f.Add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_ioctl, 1, 0));
  f.Add(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  f.Add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[1])));
  for (uint32_t request : kFlagRequests) f.Refuse(request);
  f.Add(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  sock_fprog program{f.size, f.code};
  // As for Landlock: needed by a process that is not root, and it keeps a
  // set-user-ID program from being started with more rights.
  unsigned long flags = everyThread ? SECCOMP_FILTER_FLAG_TSYNC : 0;
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, flags, &program) == 0;
}

// Set once the filter is on the process: the programs started from then
// on get the stricter one too.
std::atomic<bool> limited{false};

}  // namespace

bool LimitMetadataWithSeccomp() {
  if (limited) return true;
  // Every thread of the process at once, should others be running.
  if (!InstallFilter(false, true)) return false;
  limited = true;
  return true;
}

int SpawnAsLimited(int (*spawn)(void* ctx), void* ctx) {
  if (!limited) return spawn(ctx);
  int rc = 0;
  try {
    std::thread starter([&] {
      // Should this fail, the program still has the process's filter.
      (void)InstallFilter(true, false);
      rc = spawn(ctx);
    });
    starter.join();
  } catch (const std::system_error&) {
    rc = spawn(ctx);
  }
  return rc;
}
