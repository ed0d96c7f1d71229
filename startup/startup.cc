#include "startup/startup.h"

void RunStartup() {
  // The platform's own step has run already; the modules follow here.
}
