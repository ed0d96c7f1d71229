/*
 * Defines the global OpenMode, which starts out as kDefaultOpenMode.
 */
#include "common/open_mode.h"

TOpenMode OpenMode = kDefaultOpenMode;
