// perstam: sets the month and year of every date in a monthly ledger file
// to the period the file's own name states.
#include "platform/platform.h"
#include "startup/startup.h"
#include "tool/restamp.h"

int main(int argc, char** argv) {
  Os().Start(argc, argv);
  RunStartup();
  PerstamMain();
}
