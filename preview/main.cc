// kprdaty: a read-only look at a monthly ledger file's dates and at what a
// re-stamp by perstam would change in them.
#include "platform/platform.h"
#include "preview/preview.h"

int main(int argc, char** argv) {
  // None of the shared start-up modules is needed: the preview opens its
  // file read-only under its own mode, whatever a colours file would set.
  Os().Start(argc, argv);
  PreviewMain();
}
