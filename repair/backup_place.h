// Where a repair puts its copies: the backup directory, taken only when
// nobody but root and the running user could have put or swapped a name in
// it (as OpenSSH takes its keys' directory and logrotate its logs'), made
// where it is missing but never with the directories above it, and with
// room for every copy the plan makes.
#pragma once

#include <string>

#include "repair/plan.h"
#include "repair/report.h"

// Looks at the backup directory before anything is done: `given` as the
// command line names it, `backup` its full path. A link, no
// directory, another's, or one others may write in without the sticky bit
// is refused, and so is a missing one whose parent is missing too (a typo
// or a disk not mounted must not send the copies elsewhere): said, and
// the program ends (exit 2). Returns whether it exists.
bool CheckBackupDirectory(const std::string& given, const std::string& backup,
                          Report& report);

// Makes the backup directory found missing (for its maker alone), its
// parent existing; one that appeared meanwhile is looked at as
// CheckBackupDirectory looks. A failure ends the program.
void MakeBackupDirectory(const std::string& backup, Report& report);

// The room the plan's copies take (each file's space on its disk: the
// copies keep its holes) against the room free where they go; too little
// is said with both figures, and the program ends (exit 2).
void CheckRoom(const Plan& plan, bool backupExists, Report& report);
