// What kept the office code from looking at a directory or a file. The
// programs put it into words; here it is only which step failed and why.
#pragma once

#include "platform/platform.h"

enum class Step {
  List,   // listing a directory
  Open,   // opening a file
  Read,   // sizing or reading it
  Close,  // closing it
  Path,   // a path longer than the walk takes
};

enum class Cause {
  System,       // `code` holds the system's error
  Shrunk,       // the file ended before an entry its size promised
  TooBig,       // more entries than perstam can count
  PathTooLong,  // the path does not fit
  Name,         // a file named directly whose name is not a ledger's
};

struct Trouble {
  Step step;
  Cause cause;
  OsCode code;             // for Cause::System; 0 otherwise
  bool directory = false;  // what failed is a directory, not a file
};
