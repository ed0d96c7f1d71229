// kprnapraw --verify=JOURNAL: every copy the run's journal names, read
// back and compared with the digest the journal holds for it, so that an
// administrator knows, before the day an undo needs it, which copies are
// whole. Nothing but the run's directory is read, and nothing written.
#pragma once

#include <string>

#include "repair/options.h"
#include "repair/run_names.h"  // PlainRelativeName

// Reads the copies of options.verify's run and ends the process.
[[noreturn]] void VerifyMain(const RepairOptions& options);
