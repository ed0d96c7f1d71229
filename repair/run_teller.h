// How a repair's run tells what happened to it, told through one small
// interface whichever way the run is told: Polish lines on the console, or
// the JSON document's parts. The run and each file's steps say what
// happened (the run's directory, a file's end, the journal that failed,
// the run stopped, its totals) and never ask which. A new thing to tell is
// a method here and one in each teller.
#pragma once

#include "platform/platform.h"
#include "repair/outcome.h"
#include "repair/plan.h"
#include "repair/report.h"
#include "repair/run_state.h"

class RunTeller {
 public:
  virtual ~RunTeller() = default;
  // The run's own directory and its journal, made.
  virtual void RunDirectory(Report& report, const Run& run) const = 0;
  // The files' results begin, and end.
  virtual void FilesBegin(Report& report) const = 0;
  virtual void FilesEnd(Report& report) const = 0;
  // A file's last step over: done, refused, or failed with what its put
  // back came to (`putBack`).
  virtual void FileEnd(Report& report, const Outcome& outcome,
                       const Outcome* putBack,
                       const FileRecord& record) const = 0;
  // The journal could not take a line.
  virtual void JournalFailed(Report& report, const Run& run,
                             OsCode code) const = 0;
  // The run stops after a failure, which is told already.
  virtual void Stopped(Report& report, const Run& run) const = 0;
  // The run's figures, once its files are over.
  virtual void Totals(Report& report, const Plan& plan,
                      const Run& run) const = 0;
};

// The teller for the way `report` is told; it keeps nothing of its own,
// each call is handed the report.
const RunTeller& TellerFor(const Report& report);
