/*
 * Turns the events of a repair plan into either console lines or parts of a JSON document.
 * PlanTellerFor picks the form by whether the report holds a JSON document, and the caller then
 * makes the same calls whichever it got. Rows belong between RowsBegin and RowsEnd, since the JSON
 * form opens and closes an array there, and the sums are a field of their own. Neither teller
 * keeps state: the JSON one writes through the report it is handed, the console one through the
 * shared console functions.
 */
#include "repair/plan_teller.h"

#include <nlohmann/json.hpp>

#include "repair/exit_status.h"
#include "repair/outcome_words.h"
#include "repair/texts.h"
#include "words/rows.h"
#include "words/say.h"
#include "words/texts.h"
#include "words/trouble_words.h"

namespace {

class ConsolePlanTeller final : public PlanTeller {
 public:
  void RowsBegin(Report&) const override { SayRowHeader(); }
  void RowsEnd(Report&) const override {}
  void ToRepair(Report&, const PlanRow& row) const override {
    SayRow(row.path, row.length, row.period, row.tally);
    // Refers to the row just told, so it has to come before the next one.
    if (row.copy) SayCopyAbove();
  }
  void PassedOver(Report& report, const PlanRow& row,
                  Refusal refusal) const override {
    SayRefused(report, std::string(row.path, row.length), refusal);
    if (row.copy) SayCopyAbove();
  }
  // The trouble is left unnamed because the console gives the refusal alone, while the JSON form
  // keeps both. The type is written ::Trouble since inside the class the plain name means the
  // method below.
  void PassedOverUnread(Report& report, const char* path, size_t length,
                        const ::Trouble&, Refusal refusal) const override {
    SayRefused(report, std::string(path, length), refusal);
  }
  void Trouble(Report&, const char* path, size_t length,
               const ::Trouble& trouble) const override {
    SayTrouble(trouble, SubjectOf(trouble), path, length);
  }
  void Totals(Report&, const PlanSums& plan) const override {
    EndLine();
    SayFigure(kFiles, plan.looked);
    SayFigure(kToChange, plan.sum.toChange);
    SayFigure(kImpossible, plan.sum.impossible);
    SayFigure(kFilesToRepair, plan.toRepair);
    SayFigure(kFilesRefused, plan.refused);
    SayCopiesAbove(plan.copiesAbove);
    SayFigure(kErrors, plan.errors);
    EndLine();
    SayImpossibleNote(plan.sum);
    SayCopiesAboveNote(plan.copiesAbove);
  }
  // The first line depends on whether files were passed over, and either verdict may follow it.
  // With 2 refused and 1 error, kAllPassedOver, kVerdictRefused and kVerdictErrors are told in
  // that order; with neither, only kNothingToDo.
  void NothingToRepair(Report&, const PlanSums& plan) const override {
    // A file passed over was one to repair: there was something to do.
    SayLine(plan.refused ? kAllPassedOver : kNothingToDo);
    if (plan.refused) SayLine(kVerdictRefused);
    if (plan.errors) SayLine(kVerdictErrors);
  }
  void NotCarriedOut(Report&, const char* why) const override {
    SayLine(why);
  }
  void InterruptedBefore(Report&) const override {
    SayLine(kInterruptedBefore);
  }
  // Must not return to the caller, so it ends the process itself once the whole line is out.
  [[noreturn]] void BackupInTree(Report&, const std::string& backup,
                                 const std::string& given) const override {
    Say(kErrPrefix);
    Say(kErrBackupInTree);
    SayPath(backup);
    Say(kErrBackupInTree2);
    SayPath(given);
    Say(kDot);
    EndLine();
    EndProcess(kRepairFailed);
  }
};

class JsonPlanTeller final : public PlanTeller {
 public:
  void RowsBegin(Report& report) const override {
    report.json->BeginArray("plan");
  }
  void RowsEnd(Report& report) const override { report.json->EndArray(); }
  void ToRepair(Report& report, const PlanRow& row) const override {
    nlohmann::json item = RowJson(row.path, row.length, row.period,
                                  row.tally);
    // The action tells the rows of the one array apart: "repair" here, "refuse" with a reason for
    // a file passed over, and none added for a plain trouble.
    item["action"] = "repair";
    if (row.copy) MarkCopyAbove(item);
    report.json->Item(item);
  }
  void PassedOver(Report& report, const PlanRow& row,
                  Refusal refusal) const override {
    nlohmann::json item = RowJson(row.path, row.length, row.period,
                                  row.tally);
    item["action"] = "refuse";
    item["reason"] = RefusalKey(refusal);
    if (row.copy) MarkCopyAbove(item);
    report.json->Item(item);
  }
  void PassedOverUnread(Report& report, const char* path, size_t length,
                        const ::Trouble& trouble,
                        Refusal refusal) const override {
    nlohmann::json item = TroubleRowJson(path, length, trouble);
    item["action"] = "refuse";
    item["reason"] = RefusalKey(refusal);
    report.json->Item(item);
  }
  void Trouble(Report& report, const char* path, size_t length,
               const ::Trouble& trouble) const override {
    report.json->Item(TroubleRowJson(path, length, trouble));
  }
  void Totals(Report& report, const PlanSums& plan) const override {
    report.json->Field("totals", {{"files", plan.looked},
                                  {"files_to_repair", plan.toRepair},
                                  {"dates_to_change", plan.sum.toChange},
                                  {"impossible_days", plan.sum.impossible},
                                  {"files_refused", plan.refused},
                                  {"files_copy_above", plan.copiesAbove},
                                  {"errors", plan.errors}});
  }
  // The document's totals and exit code tell it all.
  void NothingToRepair(Report&, const PlanSums&) const override {}
  // The words in `why` are dropped: the document gets only the flag.
  void NotCarriedOut(Report& report, const char*) const override {
    report.json->Field("carried_out", false);
  }
  void InterruptedBefore(Report& report) const override {
    report.json->Field("interrupted", true);
  }
  // Only the backup's path is handed on; the tree it lies in is left out here, though the console
  // names both.
  [[noreturn]] void BackupInTree(Report& report, const std::string& backup,
                                 const std::string&) const override {
    FailEarly(report, "backup_in_tree", kErrBackupInTree, backup, kOsOk);
  }
};

}  // namespace

const PlanTeller& PlanTellerFor(const Report& report) {
  // Built on first use and shared by every call, so the reference returned stays valid until the
  // program ends.
  static const ConsolePlanTeller console;
  static const JsonPlanTeller json;
  if (report.json) return json;
  return console;
}
