/*
 * Defines the process-wide open mode, constant-initialised and so set before dynamic initialisers
 * run.
 */
#include "platform/open_mode.h"

TOpenMode OpenMode = kDefaultOpenMode;
