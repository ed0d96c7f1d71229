// kprnapraw --verify=JOURNAL: every copy the run's journal names, read
// back and compared with the digest the journal holds for it, so that an
// administrator knows, before the day an undo needs it, which copies are
// whole. Nothing but the run's directory is read, and nothing written.
#pragma once

#include <string>

#include "repair/options.h"

// True for a copy's name as a run writes it: relative to the run's
// directory, each part a name (not empty, "." or ".."), no byte 0; on
// Windows neither a drive nor a stream (no ':').
bool PlainRelativeName(const std::string& name);

// Reads the copies of options.verify's run and ends the process.
[[noreturn]] void VerifyMain(const RepairOptions& options);
