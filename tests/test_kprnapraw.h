// kprnapraw run to its end on the fake platform, for the repair's tests:
// its arguments given, what an earlier run showed cleared, and its exit code
// returned. It lives here, not beside the fake office in repair/, because
// only tests may include a program's entry, and a header in repair/ is none.
#pragma once

#include <string>
#include <vector>

#include "repair/repair.h"
#include "repair/test_office.h"
#include "tests/fake_platform.h"

// Runs kprnapraw with `arguments` on `os`; the exit code. The console holds
// only what this run showed.
inline int Kprnapraw(FakePlatform& os,
                     const std::vector<std::string>& arguments) {
  os.arguments = arguments;
  os.console.clear();
  return RunToExit([] { RepairMain(); });
}

// A repair of the office's tree into its backup directory, agreed to.
inline int Repair(FakePlatform& os, const Office& office) {
  return Kprnapraw(os, {"--backup=" + office.backup, "--yes", office.tree});
}

// The undo of the office's n-th run of the fake's second.
inline int Undo(FakePlatform& os, const Office& office, int n = 1) {
  return Kprnapraw(os, {"--undo=" + office.JournalPath(n)});
}
