// The names a run's directory is made of, each decided here alone: the
// directory's own name, which tells when the run started and orders the
// runs of a backup directory; the journal's name in it; and the rule a
// copy's name in it must keep. The repair makes them; the undo, --runs and
// --verify read them, so they must agree on every byte.
#pragma once

#include <string>

#include "platform/platform.h"

// The journal's name in its run's directory.
inline constexpr char kJournalName[] = "journal.jsonl";
// The journal of the run whose directory is `runDirectory`.
std::string JournalIn(const std::string& runDirectory);

// A run directory's name: "YYYYMMDD-HHMMSS" for the second it started,
// and "-N" after it (N of one to four digits) for the N-th run to start
// in that second.
struct RunName {
  std::string stamp;  // the fifteen characters of its start
  unsigned n = 1;     // 1 for a name without "-N"
};
// The name of the n-th run to start at `t`.
std::string MakeRunName(const LocalTime& t, unsigned n);
// The longest name MakeRunName makes: the stamp, "-" and four digits.
inline constexpr size_t kRunNameMax = 20;
// False for any other name than one MakeRunName could have made.
bool ParseRunName(const std::string& name, RunName* run);
// The runs in the order they started: by second, then by number, so that
// "-10" comes after "-9".
bool operator<(const RunName& a, const RunName& b);
// The order in which a backup directory's names are told: runs' names in
// the order of their runs, any other name by its bytes among them.
bool RunNameBefore(const std::string& a, const std::string& b);

// "2026-12-15 10:42:01" from a run directory's name "20261215-104201"
// (and "-2" after it for a second run in the same second); "" for a name
// that is not one.
std::string StartOfRun(const std::string& name);

// True for a copy's name as a run writes it: relative to the run's
// directory, each part a name (not empty, "." or ".."), no byte 0; on
// Windows neither a drive nor a stream (no ':').
bool PlainRelativeName(const std::string& name);
