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
#include "platform/write_limit-posix.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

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
