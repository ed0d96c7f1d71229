// The single translation from errno to the error codes the report knows.
#pragma once

#include "platform/platform.h"

OsCode MapErrno(int error);
