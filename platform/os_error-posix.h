// The single translation from errno to the error codes the report knows.
#pragma once

#include "platform/platform.h"

OsCode MapErrno(int error);
// The same for opening the directory a program is to start in.
OsCode MapStartDirectoryErrno(int error);
