#include "preview/preview.h"

#include "preview/ledger_view.h"
#include "preview/options.h"
#include "preview/scan.h"

namespace {

// Large, and taken afresh by every run.
Options options;

}  // namespace

void PreviewMain() {
  options = Options{};
  TakeArguments(options);
  if (options.scan) ScanMain(options);
  ShowLedgerFile(options);
}
