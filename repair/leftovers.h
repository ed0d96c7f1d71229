// What a run of ours killed while perstam ran leaves in a client's folder:
// perstam's own directory (see RunProgramOnFile), holding a second name
// of the ledger it was working on. Nothing else removes it, so the next
// repair or undo on that tree does, while it holds the tree's lock: no run
// of ours can be using it then.
//
// Anyone who may write the folder can make a directory of that name, or a
// link under it, so only one that is plainly ours goes: the name's form,
// a directory (never a link), the running user's and closed to everyone
// else (as a run holds the one it makes), reached through the handle of
// its folder, and holding nothing or the one second name of a ledger that
// still has another name. Anything else is left where it is and said.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "office/survey.h"
#include "repair/report.h"
#include "repair/run_lock.h"

// Walks `trees` (as locked; a tree that is one file: its directory alone;
// one whose lock this process does not hold, none at all)
// for perstam's own directories, never through a link and passing over
// the names `exclude` matches as the walk does, and removes those a run
// of ours left. Each one met is said: a line, or in JSON the field
// "leftovers". Nothing is said where none was met. Trouble listing a
// directory is the plan's to tell; it costs nothing here.
//
// Up to `inFlight` folders are listed at once; what is said, and what is
// removed, comes in the walk's order all the same, one after another.
void ClearLeftovers(const std::vector<LockedTree>& trees,
                    const std::vector<std::string>& exclude, Report& report,
                    size_t inFlight = kSurveyInFlight);
