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
  if (options.scan) {
    const char* directories[kArgumentsScanned];
    for (size_t i = 0; i < options.nameCount; ++i)
      directories[i] = options.names[i].chars;
    ScanMain(directories, options.nameCount, options.json);
  }
  ShowLedgerFile(options);
}
