// kprnapraw: repairs the mis-stamped months of an office by running perstam
// on each file, with a backup first, a check after and an undo.
#include "platform/platform.h"
#include "repair/repair.h"

int main(int argc, char** argv) {
  // Every name NTFS can hold, in any script, whatever the system's code
  // page: a client's folder may be named in Ukrainian.
  Os().UseUnicodeNames(true);
  Os().Start(argc, argv);
  RepairMain();
}
