/*
 * Tells a run's progress and totals either as console lines or as JSON, through one interface
 * whose two forms keep no state of their own. TellerFor picks the form by whether the report
 * carries a JSON writer. The order of calls matters for JSON: FilesBegin opens the array that
 * takes the items of FileEnd and JournalFailed, and FilesEnd or Stopped closes it before Totals
 * adds its fields.
 */
#include "repair/run_teller.h"

#include <nlohmann/json.hpp>

#include "repair/failure_words.h"
#include "repair/journal.h"
#include "repair/outcome_words.h"
#include "repair/texts.h"
#include "words/say.h"

namespace {

class ConsoleTeller final : public RunTeller {
 public:
  void RunDirectory(Report&, const Run& run) const override {
    Say(kRunDirectory);
    SayPath(run.directory);
    EndLine();
  }
  void FilesBegin(Report&) const override {}
  void FilesEnd(Report&) const override {}
  void FileEnd(Report& report, const Outcome& outcome, const Outcome* putBack,
               const FileRecord& record) const override {
    SayOutcome(report, outcome, record);
    // A file that was put back gets two tellings here, its outcome and then the putting back; the
    // JSON form makes one item of both.
    if (putBack) SayOutcome(report, *putBack, record);
  }
  void JournalFailed(Report&, const Run& run, OsCode code) const override {
    SayCodeFailure(kErrJournal, run.journalPath, code);
  }
  void Stopped(Report&, const Run& run) const override {
    SayLine(kStopped);
    Say(kUndoHint);
    SayPath(run.journalPath);
    EndLine();
  }
  void Totals(Report&, const Plan& plan, const Run& run) const override {
    // Refusals of the plan and of the run are one figure: 2 and 1 are shown as 3.
    uint64_t refused = plan.refused + run.refused;
    EndLine();
    SayFigure(kFilesRepaired, run.repaired);
    SayFigure(kFilesRefused, refused);
    if (run.interrupted) {
      // Stands in place of the verdicts, while the undo hint below is given either way.
      SayLine(kInterrupted);
    } else {
      if (refused) SayLine(kVerdictRefused);
      if (plan.errors) SayLine(kVerdictErrors);
    }
    Say(kUndoHint);
    SayPath(run.journalPath);
    EndLine();
  }
};

class JsonTeller final : public RunTeller {
 public:
  void RunDirectory(Report& report, const Run& run) const override {
    nlohmann::json told;
    PutPath(told, "directory", run.directory);
    PutPath(told, "journal", run.journalPath);
    told["guards"] = run.guards;
    report.json->Field("run", told);
  }
  void FilesBegin(Report& report) const override {
    report.json->BeginArray("results");
  }
  void FilesEnd(Report& report) const override { report.json->EndArray(); }
  void FileEnd(Report& report, const Outcome& outcome, const Outcome* putBack,
               const FileRecord& record) const override {
    report.json->Item(ResultJson(outcome, putBack, record));
  }
  void JournalFailed(Report& report, const Run&, OsCode code) const override {
    nlohmann::json error = {{"result", "failed"},
                            {"what", "journal"},
                            {"reason", CodeJson(code)}};
    report.json->Item(error);
  }
  void Stopped(Report& report, const Run&) const override {
    // Closes "results" in place of FilesEnd; calling both for one run would end an array too many.
    report.json->EndArray();
  }
  void Totals(Report& report, const Plan& plan,
              const Run& run) const override {
    report.json->Field("repaired", run.repaired);
    report.json->Field("refused", plan.refused + run.refused);
    // Written only when true, so a reader must take a missing field as false.
    if (run.interrupted) report.json->Field("interrupted", true);
  }
};

}  // namespace

// JsonTeller uses report.json unchecked, so the teller must be called with a report that has it
// set, as the one it was picked for.
const RunTeller& TellerFor(const Report& report) {
  static const ConsoleTeller console;
  static const JsonTeller json;
  if (report.json) return json;
  return console;
}
