// kprdaty: a read-only look at a monthly ledger file's dates and at what a
// re-stamp by perstam would change in them.
#include "platform/platform.h"
#include "preview/preview.h"

int main(int argc, char** argv) {
  // None of the shared start-up modules is needed: the preview opens its
  // file read-only under its own mode, whatever a colours file would set.
  // Every name NTFS can hold, in any script, whatever the system's code
  // page: a client's folder may be named in Ukrainian.
  Os().UseUnicodeNames(true);
  Os().Start(argc, argv);
  // It only ever reads: before it opens anything, it gives up every right
  // to write, so that no name in a tree it looks at can turn it into a
  // writer, whatever its own code would do. Where the system has no such
  // guard it runs as it would anyway.
  Os().LimitWrites(nullptr, 0);
  // Nor may it change a file's owner, rights, times or attributes.
  Os().LimitMetadata();
  PreviewMain();
}
