#include "repair/plan.h"

#include <cstring>

#include "office/copies.h"
#include "office/ledger_reader.h"
#include "office/seen_files.h"
#include "office/survey.h"
#include "platform/platform.h"
#include "repair/exit_status.h"
#include "repair/files.h"
#include "repair/outcome_words.h"
#include "repair/question.h"
#include "repair/texts.h"
#include "words/rows.h"
#include "words/say.h"
#include "words/texts.h"
#include "words/trouble_words.h"

// The plan is the survey kprdaty --scan makes, told as it comes: a file a
// re-stamp would change is planned unless it must not be re-stamped (its
// name's month is no month, or it lies in the backup), which is refused;
// a file with nothing to change is only counted. Each tree is walked on
// its own, so that each planned file knows the tree it came from, and with
// it its place in the backup.

namespace {

// Opens the file as perstam will, to read and write, and closes it again:
// nothing is written. Through the directory the survey read it in, never
// through a link, and only the file the survey read: another put in its
// place since is refused as a link is.
OsCode OpenToWrite(const char* path, const FilePlace& place,
                   const FileFacts& seen) {
  constexpr TOpenMode kReadWrite{Access::ReadWrite, Sharing::All};
  FileRef file;
  FileFacts now;
  OsCode code = place.dir.handle == -1
                    ? Os().Open(path, kReadWrite, &file)
                    : Os().OpenInDirectory(place.dir, place.name, kReadWrite,
                                           &file, &now);
  if (code) return code;
  // Only opened: a close that fails loses nothing.
  (void)Os().Close(file);
  if (place.dir.handle != -1 && !SameFile(now, seen))
    return kOsLinkRefused;
  return kOsOk;
}

class Planner : public SurveyVisitor {
 public:
  Planner(size_t tree, Plan& plan, Report& report, SeenFiles& seen)
      : tree_(tree), plan_(plan), report_(report), seen_(seen) {}
  void File(const char* path, size_t length, LedgerPeriod period,
            const Tally& tally, const FileFacts& facts) override {
    // A file with a name in an earlier tree of the run too (a hard link)
    // is that tree's: planned, backed up, re-stamped, counted and undone
    // once, under the name met first.
    if (!seen_.First(facts)) return;
    ++plan_.looked;
    DrawProgress(report_, kPlanProgress, plan_.looked, 0);
    // Every file's name is taken, a clean one's too: a copy of it may
    // lie below.
    copy_ = copies_.IsCopy(path, length);
    if (tally.toChange == 0) return;
    plan_.copiesAbove += copy_;
    std::string walked(path, length);
    if (!PeriodIsAMonth(period)) {
      Refuse(walked, period, tally, Refusal::NotAMonth);
      return;
    }
    if (LedgerHasHoles(tally)) {
      Refuse(walked, period, tally, Refusal::Holes);
      return;
    }
    static char fullPath[kWalkPathMax + 1];
    if (OsCode code = Os().FullPath(path, fullPath, kWalkPathMax)) {
      Failed(path, length, Trouble{Step::Path, Cause::System, code});
      return;
    }
    if (PathLiesWithin(fullPath, plan_.backupFull.c_str())) {
      Refuse(walked, period, tally, Refusal::InBackup);
      return;
    }
    // perstam opens its file to write: one it may not write, or that
    // another program holds against writing, is passed over now rather
    // than met in the middle of the run.
    if (OsCode code = OpenToWrite(path, place, facts)) {
      if (code == kOsAccessDenied || code == kOsWriteProtect) {
        Refuse(walked, period, tally, Refusal::ReadOnly);
      } else if (code == kOsSharingViolation) {
        Refuse(walked, period, tally, Refusal::Locked);
      } else {
        Failed(path, length, Trouble{Step::Open, Cause::System, code});
      }
      return;
    }
    plan_.sum.Add(tally);
    plan_.files.push_back({walked, fullPath, tree_, period, tally, facts});
    ClearProgress(report_);
    if (report_.json) {
      nlohmann::json row = RowJson(path, length, period, tally);
      row["action"] = "repair";
      if (copy_) MarkCopyAbove(row);
      report_.json->Item(row);
    } else {
      SayRow(path, length, period, tally);
      if (copy_) SayCopyAbove();
    }
  }
  void Failed(const char* path, size_t length,
              const Trouble& trouble) override {
    // A file another program held while the plan was made is passed over,
    // as one held when its turn comes is: counted with those, not as an
    // error.
    if (trouble.step == Step::Open && trouble.cause == Cause::System &&
        trouble.code == kOsSharingViolation && !trouble.directory) {
      ClearProgress(report_);
      ++plan_.refused;
      if (report_.json) {
        nlohmann::json row = TroubleRowJson(path, length, trouble);
        row["action"] = "refuse";
        row["reason"] = RefusalKey(Refusal::Locked);
        report_.json->Item(row);
        return;
      }
      SayRefused(report_, std::string(path, length), Refusal::Locked);
      return;
    }
    ++plan_.errors;
    ClearProgress(report_);
    if (report_.json) {
      report_.json->Item(TroubleRowJson(path, length, trouble));
      return;
    }
    SayTrouble(trouble, SubjectOf(trouble), path, length);
  }

 private:
  void Refuse(const std::string& path, LedgerPeriod period,
              const Tally& tally, Refusal refusal) {
    ++plan_.refused;
    if (report_.json) {
      nlohmann::json row = RowJson(path.data(), path.size(), period, tally);
      row["action"] = "refuse";
      row["reason"] = RefusalKey(refusal);
      if (copy_) MarkCopyAbove(row);
      report_.json->Item(row);
      return;
    }
    SayRefused(report_, path, refusal);
    if (copy_) SayCopyAbove();
  }
  size_t tree_;
  Plan& plan_;
  Report& report_;
  SeenFiles& seen_;
  CopiesAbove copies_;  // of this tree
  bool copy_ = false;   // the file at hand is a copy of one above
};

void ShowPlanTotals(const Plan& plan, Report& report) {
  if (report.json) {
    report.json->Field("totals", {{"files", plan.looked},
                                  {"files_to_repair", plan.files.size()},
                                  {"dates_to_change", plan.sum.toChange},
                                  {"impossible_days", plan.sum.impossible},
                                  {"files_refused", plan.refused},
                                  {"files_copy_above", plan.copiesAbove},
                                  {"errors", plan.errors}});
    return;
  }
  EndLine();
  SayFigure(kFiles, plan.looked);
  SayFigure(kToChange, plan.sum.toChange);
  SayFigure(kImpossible, plan.sum.impossible);
  SayFigure(kFilesToRepair, plan.files.size());
  SayFigure(kFilesRefused, plan.refused);
  SayCopiesAbove(plan.copiesAbove);
  SayFigure(kErrors, plan.errors);
  EndLine();
  SayImpossibleNote(plan.sum);
  SayCopiesAboveNote(plan.copiesAbove);
}

// Each tree's directory in the backup: its own last name, or for a file
// its directory's, told apart by a number where two trees share one.
void LabelTrees(std::vector<Tree>& trees) {
  std::vector<std::string> taken;
  for (Tree& tree : trees) {
    std::string base = tree.isFile ? DirectoryOf(tree.full) : tree.full;
    std::string label = NameOf(base);
    std::string clean;
    for (char c : label)
      if (c != ':' && c != '\\' && c != '/') clean += c;
    if (clean.empty()) clean = "root";
    std::string candidate = clean;
    for (int n = 2;; ++n) {
      bool used = false;
      for (const std::string& t : taken) used |= t == candidate;
      if (!used) break;
      candidate = clean + "-" + std::to_string(n);
    }
    taken.push_back(candidate);
    tree.label = candidate;
  }
}

}  // namespace

void TakeTrees(const RepairOptions& options, Plan& plan, Report& report) {
  static char full[kWalkPathMax + 1];
  if (OsCode code = Os().FullPath(options.backup.c_str(), full, kWalkPathMax))
    FailEarly(report, "full_path", kErrFullPath, options.backup, code);
  plan.backupFull = full;
  // A tree within another is the other's: its files are planned, backed up
  // and counted once.
  for (size_t kept : DistinctRoots(options.trees)) {
    const std::string& given = options.trees[kept];
    Tree tree;
    tree.given = given;
    if (OsCode code = Os().FullPath(given.c_str(), full, kWalkPathMax))
      FailEarly(report, "full_path", kErrFullPath, given, code);
    tree.full = full;
    bool isDirectory = false;
    tree.isFile = Os().FindEntry(given.c_str(), &isDirectory) && !isDirectory;
    // The backup must never be walked into, nor lie where a repair writes.
    if (PathLiesWithin(plan.backupFull.c_str(), tree.full.c_str())) {
      if (report.json)
        FailEarly(report, "backup_in_tree", kErrBackupInTree,
                  options.backup, kOsOk);
      Say(kErrPrefix);
      Say(kErrBackupInTree);
      SayPath(options.backup);
      Say(kErrBackupInTree2);
      SayPath(given);
      Say(kDot);
      EndLine();
      EndProcess(kRepairFailed);
    }
    plan.trees.push_back(tree);
  }
  LabelTrees(plan.trees);
}

void MakePlan(const RepairOptions& options, Plan& plan, Report& report) {
  if (report.json) {
    report.json->BeginArray("plan");
  } else {
    SayRowHeader();
  }
  WalkRules rules;
  rules.exclude = options.exclude;
  report.progress = Os().ProgressIsShown();
  RestartProgress(report);
  SeenFiles seen;  // across the trees: each one walk's alone
  for (size_t i = 0; i < plan.trees.size(); ++i) {
    Planner planner(i, plan, report, seen);
    SurveyTrees({plan.trees[i].given}, rules, planner);
  }
  ClearProgress(report);
  if (report.json) report.json->EndArray();
  ShowPlanTotals(plan, report);
}

bool Agreed(const RepairOptions& options, const Plan& plan, Report& report) {
  const char* why = nullptr;
  if (options.dryRun) {
    why = kDryRun;
  } else if (options.yes) {
    return true;
  } else if (options.json || !Os().InputIsTerminal()) {
    // A document on standard output has no room for a question.
    why = kNoTerminal;
  } else {
    switch (AskToRepair(plan.files.size())) {
      case Answer::Yes: return true;
      case Answer::No: why = kDeclined; break;
      case Answer::NoTerminal: why = kNoTerminal; break;
      // The caller tells of the Ctrl+C.
      case Answer::Interrupted: return false;
    }
  }
  if (report.json)
    report.json->Field("carried_out", false);
  else
    SayLine(why);
  return false;
}

std::string BackupName(const Plan& plan, const PlannedFile& file) {
  const Tree& tree = plan.trees[file.tree];
  if (tree.isFile) return JoinPath(tree.label, NameOf(file.path));
  size_t skip = tree.given.size();
  while (skip < file.path.size() &&
         (file.path[skip] == kPathSeparator || file.path[skip] == '/'))
    ++skip;
  return JoinPath(tree.label, file.path.substr(skip));
}
