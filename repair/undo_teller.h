// How an undo tells what it comes to, through one small interface whichever
// way it is told: Polish lines on the console, or the JSON document's parts.
// The undo's course says what happened (a journal refused or unreadable, a
// later run in the way, a file's end, the journal failing, its figures) and
// never asks which; the exit code is set and the document ended by the
// course alone (EndWith). A new thing to tell is a method here and one in
// each teller.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "repair/undo_parts.h"

namespace undo {

class UndoTeller {
 public:
  virtual ~UndoTeller() = default;
  // Before anything else is told.
  virtual void Begin(Undo& u) const = 0;

  // Each of these is told before anything was touched, and the undo ends.
  // The journal (or `path` on the way to it) could not be read.
  virtual void JournalUnreadable(Undo& u, const std::string& path,
                                 OsCode code) const = 0;
  // `name`, on the way to the journal, is not kept as `guard` says.
  virtual void Untrusted(Undo& u, const std::string& name,
                         NameGuard guard) const = 0;
  virtual void NotAJournal(Undo& u) const = 0;
  // Line `number` is forged: `forged` says how (kForgedPath and the rest).
  virtual void Forged(Undo& u, uint64_t number, const char* forged) const = 0;
  // `example`, one of the run's files, was changed again by the later run
  // of `journal`.
  virtual void LaterRun(Undo& u, const std::string& example,
                        const std::string& journal) const = 0;
  // The later run of `journal` is passed over: `at`, a name on its way,
  // is not kept as `guard` says. The undo goes on.
  virtual void LaterUntrusted(Undo& u, const std::string& journal,
                              const std::string& at,
                              NameGuard guard) const = 0;
  // Every later run was looked at, and none stopped the undo.
  virtual void LaterRunsLookedAt(Undo& u) const = 0;

  // The files' results begin.
  virtual void FilesBegin(Undo& u) const = 0;
  // What became of one file.
  virtual void File(Undo& u, const std::string& path,
                    const Verdict& v) const = 0;
  // The journal failed as it was read again (`text`: kErrJournalRead) or
  // closed after the undo's lines (kErrJournal).
  virtual void JournalFailed(Undo& u, const char* text,
                             OsCode code) const = 0;
  // The files' results end, and the figures follow.
  virtual void Totals(Undo& u, const undo::Totals& t,
                      const Shortfall& shortfall) const = 0;
};

// The teller for the way `u` is told; it keeps nothing of its own.
const UndoTeller& UndoTellerFor(const Undo& u);

}  // namespace undo
