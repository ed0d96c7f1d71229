// kprdaty --scan: walks directory trees for monthly ledger files and shows,
// one row a file, what a re-stamp by perstam would change in each, then the
// totals. Read-only, like the single-file view.
#pragma once

#include "preview/options.h"

// Scans the options' directories in turn and ends the process: 0 when
// nothing would change anywhere, 1 when something would, 2 after any error
// (the rest is scanned all the same). With --json, one JSON document.
[[noreturn]] void ScanMain(const Options& options);
