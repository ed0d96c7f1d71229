#include "startup/startup.h"

#include "startup/dates.h"
#include "startup/directories.h"
#include "startup/display.h"

void RunStartup() {
  // The platform's own step has run already. The order matters: the colours
  // are looked for in ProgramDir, the screen attributes come from the
  // palette, and the common state copies Today.
  InitDates();
  InitDirectories();
  InitColours();
  InitCodePage();
  InitSound();
  InitScreenAttr();
  InitTempDir();
  InitCommonState();
}
