// kprnapraw --undo=JOURNAL: puts back, from the run's backups, every file
// the journal says the run changed, but only one that is still as the run
// left it; a file changed since is listed and left alone. What an undo does
// goes into the same journal, so that an undo stopped in the middle is
// finished by the next, and a second undo changes nothing.
#pragma once

#include "repair/options.h"

[[noreturn]] void UndoMain(const RepairOptions& options);
