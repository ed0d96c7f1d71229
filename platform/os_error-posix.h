// The single translation from errno to the error codes the report knows.
#pragma once

#include "platform/platform.h"

OsCode MapErrno(int error);

// As MapErrno, for a call that looked up `name`: a name whose directory part
// does not exist is a missing path (3), not a missing file (2), as on the
// original platform.
OsCode MapErrnoForName(int error, const char* name);
