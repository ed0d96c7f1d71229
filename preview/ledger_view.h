// kprdaty's view of one monthly ledger file: its dates, each marked when
// perstam would change it, then the sums and the verdict (or all of it as
// JSON). The period comes from the file name by perstam's own rules, or
// from --period.
#pragma once

#include "preview/options.h"

[[noreturn]] void ShowLedgerFile(const Options& options);
