#include "repair/plan.h"

#include <cstring>
#include <memory>

#include "office/copies.h"
#include "office/ledger_reader.h"
#include "office/seen_files.h"
#include "office/survey.h"
#include "platform/platform.h"
#include "repair/exit_status.h"
#include "repair/files.h"
#include "repair/outcome_words.h"
#include "repair/question.h"
#include "repair/run_names.h"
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
//
// A re-stamp in place changes a file under every name it has: one with a
// name outside the trees (a hard-linked snapshot, or a second name someone
// made for a file not theirs) is refused. Whether the walk met every name
// is known only once every tree is walked, so a file with several names
// that would be planned waits till then, and is told after the rest.

namespace {

// Opens the file as perstam will, to read and write, and closes it again:
// nothing is written. Through the directory the survey read it in, never
// through a link, and only the file the survey read: another put in its
// place since is refused as a link is.
// *now is the file as this open found it (as the survey saw it, for a
// root opened by its path, or for a dry run, which does not open it).
OsCode OpenToWrite(const char* path, const FilePlace& place,
                   const FileFacts& seen, bool dryRun, FileFacts* now) {
  *now = seen;
  // A dry run gave up every right to write: it asks instead.
  if (dryRun)
    return Os().MayOpenToWrite(place.dir,
                               place.dir.handle == -1 ? path : place.name);
  constexpr TOpenMode kReadWrite{Access::ReadWrite, Sharing::All};
  FileRef file;
  OsCode code = place.dir.handle == -1
                    ? Os().Open(path, kReadWrite, &file)
                    : Os().OpenInDirectory(place.dir, place.name, kReadWrite,
                                           &file, now);
  if (code) return code;
  // Only opened: a close that fails loses nothing.
  (void)Os().Close(file);
  if (place.dir.handle != -1 && !SameFile(*now, seen))
    return kOsLinkRefused;
  return kOsOk;
}

// Whether perstam could be started for the file when its turn comes (its
// own directory made beside it; on Windows, its folder as its current
// directory): asked of the directory the survey read it in, or for a
// file named alone of its directory. One that cannot be opened is left
// for the file's turn to tell.
OsCode MayRunPerstamIn(const char* path, const FilePlace& place) {
  if (place.dir.handle != -1) return Os().MayRunProgramOnFileIn(place.dir);
  DirRef dir;
  if (Os().OpenDirectory(DirectoryOf(path).c_str(), &dir)) return kOsOk;
  OsCode code = Os().MayRunProgramOnFileIn(dir);
  // Only looked at: a close that fails loses nothing.
  (void)Os().CloseDirectory(dir);
  return code;
}

// Counts the names the file has in the directories a repair made beside
// it to run perstam in, which the walk passes over: one that a killed run
// left behind holds a second name of the very file, under the file's own
// name, and lies in the tree as much as the file. Each is opened through
// the file's directory, never through a link.
void CountOwnRunNames(const FilePlace& place, const FileFacts& facts,
                      uint32_t* names, FileFacts* most) {
  if (place.dir.handle == -1 || !place.ownRuns) return;
  constexpr TOpenMode kRead{Access::Read, Sharing::All};
  for (const std::string& own : *place.ownRuns) {
    DirRef dir;
    if (Os().OpenSubdirectory(place.dir, own.c_str(), &dir)) continue;
    FileRef file;
    FileFacts found;
    if (Os().OpenInDirectory(dir, place.name, kRead, &file, &found) ==
        kOsOk) {
      // Only looked at: a close that fails loses nothing.
      (void)Os().Close(file);
      // A name met counts only while the file has more than one.
      if (SameFile(found, facts) && found.links > 1) {
        ++*names;
        if (found.links > most->links) *most = found;
      }
    }
    (void)Os().CloseDirectory(dir);
  }
}

// What the plan asks the disk of a file to repair before it is planned,
// in this order, each only once those before it let the file through:
// whether it may be opened to write, whether perstam could be started
// beside it; then the room its copy will take, and for a file with several
// names, its names in perstam's own directories. Asked on the survey's
// reader that read the file (see
// Planner::Check), or at the file's turn when the reader could not.
struct FileChecks : FileNote {
  OsCode open = kOsOk;
  FileFacts now;  // the file as the open to write found it
  OsCode run = kOsOk;
  bool takenKnown = false;
  uint64_t taken = 0;
  uint32_t ownNames = 0;
  FileFacts ownMost;  // of those names, the one with the most links
};

void CheckFile(const char* path, const FilePlace& place,
               const FileFacts& seen, bool dryRun, FileChecks* checks) {
  checks->open = OpenToWrite(path, place, seen, dryRun, &checks->now);
  if (checks->open) return;
  checks->run = MayRunPerstamIn(path, place);
  if (checks->run) return;
  checks->takenKnown =
      Os().SpaceTakenIn(place.dir,
                        place.dir.handle == -1 ? path : place.name,
                        &checks->taken) == kOsOk;
  if (checks->now.links > 1 || seen.links > 1)
    CountOwnRunNames(place, seen, &checks->ownNames, &checks->ownMost);
}

// A file that would be planned but has more names than one, till every
// tree is walked.
struct Linked {
  PlannedFile file;
  FileFacts facts;  // with the most names it was seen to have
  bool copy;
};

class Planner : public SurveyVisitor {
 public:
  Planner(size_t tree, bool dryRun, Plan& plan, Report& report,
          SeenFiles& seen, std::vector<Linked>& linked)
      : tree_(tree), dryRun_(dryRun), plan_(plan), report_(report),
        seen_(seen), linked_(linked) {}
  // The names of a file met further on in the same tree count too.
  void OtherName(const FileFacts& facts) override { (void)seen_.First(facts); }
  // Once every tree is walked: each file with several names planned if
  // the walk met them all, else refused.
  void Settle() {
    for (const Linked& file : linked_) {
      copy_ = file.copy;
      if (seen_.AllNamesMet(file.facts)) {
        Take(file.file);
      } else {
        Refuse(file.file.path, file.file.period, file.file.tally,
               PassedOver{file.file.full, file.file.identity,
                          Refusal::OtherNames});
      }
    }
    linked_.clear();
  }
  // On the survey's readers, for a file that may be planned: only the
  // file's own figures and the run's options are looked at. A file the
  // plan refuses for its place is asked all the same; what is found is
  // dropped at its turn.
  std::unique_ptr<FileNote> Check(const char* path, const FilePlace& place,
                                  LedgerPeriod period, const Tally& tally,
                                  const FileFacts& facts) const override {
    if (tally.toChange == 0 || !PeriodIsAMonth(period) ||
        LedgerHasHoles(tally))
      return nullptr;
    auto checks = std::make_unique<FileChecks>();
    CheckFile(path, place, facts, dryRun_, checks.get());
    // No handle left beside the files the other readers hold: asked
    // again at the file's turn, when fewer are.
    if (checks->open == kOsTooManyOpenFiles) return nullptr;
    return checks;
  }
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
    // Its full path first: a file passed over is named so in the journal,
    // as one repaired is.
    std::string fullPath;
    if (OsCode code = FullPathOf(walked, &fullPath)) {
      Failed(path, length, Trouble{Step::Path, Cause::System, code});
      return;
    }
    const PassedOver file{fullPath, facts, Refusal::NotAMonth};
    if (Refusal why; Unfit(walked, fullPath.c_str(), period, tally, &why)) {
      Refuse(walked, period, tally, With(file, why));
      return;
    }
    FileChecks own;
    const auto* checks = static_cast<const FileChecks*>(note);
    if (!checks) {
      CheckFile(path, place, facts, dryRun_, &own);
      checks = &own;
    }
    // perstam opens its file to write: one it may not write, or that
    // another program holds against writing, is passed over now rather
    // than met in the middle of the run.
    if (OsCode code = checks->open) {
      if (code == kOsAccessDenied || code == kOsWriteProtect) {
        Refuse(walked, period, tally, With(file, Refusal::ReadOnly));
      } else if (code == kOsSharingViolation) {
        Refuse(walked, period, tally, With(file, Refusal::Locked));
      } else {
        Failed(path, length, Trouble{Step::Open, Cause::System, code});
      }
      return;
    }
    if (OsCode code = checks->run) {
      Refuse(walked, period, tally,
             With(file, code == kOsFilenameTooLong ? Refusal::FolderPathTooLong
                                                   : Refusal::FolderShut));
      return;
    }
    PlannedFile planned{walked, fullPath, tree_,          period,
                        tally,  facts,    checks->takenKnown, checks->taken};
    // A name made since the survey read it counts as much as the rest.
    const FileFacts& now = checks->now;
    if (now.links > 1 || facts.links > 1) {
      FileFacts most = facts;
      if (now.links > most.links) most.links = now.links;
      // The names in perstam's own directories, met as the walk's are.
      for (uint32_t i = 0; i < checks->ownNames; ++i)
        (void)seen_.First(checks->ownMost);
      linked_.push_back({std::move(planned), most, copy_});
      return;
    }
    Take(planned);
  }
  void Failed(const char* path, size_t length,
              const Trouble& trouble) override {
    // A file another program held while the plan was made is passed over,
    // as one held when its turn comes is: counted with those, not as an
    // error.
    std::string fullPath;
    if (trouble.step == Step::Open && trouble.cause == Cause::System &&
        trouble.code == kOsSharingViolation && !trouble.directory &&
        FullPathOf(std::string(path, length), &fullPath) == kOsOk) {
      ClearProgress(report_);
      ++plan_.refused;
      plan_.passedOver.push_back({fullPath, FileFacts{}, Refusal::Locked});
      teller_.PassedOverUnread(report_, path, length, trouble,
                               Refusal::Locked);
      return;
    }
    ++plan_.errors;
    ClearProgress(report_);
    teller_.Trouble(report_, path, length, trouble);
  }

 private:
  // The full path of a file the walk gave: the tree's, resolved before the
  // walk, and below it the names the walk went down by, which are no
  // links (the walk never follows one below a root). A root named alone
  // is asked of the system, as the walk opened it by its path.
  OsCode FullPathOf(const std::string& walked, std::string* full) const {
    const Tree& tree = plan_.trees[tree_];
    size_t skip = tree.given.size();
    if (walked.size() <= skip) {
      std::string out(kWalkPathMax + 1, '\0');
      OsCode code = Os().FullPath(walked.c_str(), out.data(), kWalkPathMax);
      if (code == kOsOk) *full = out.c_str();
      return code;
    }
    // The separator the walk put after the root's name, where it has none
    // of its own ("biuro/" has; "C:" needs none).
    while (skip < walked.size() &&
           (walked[skip] == kPathSeparator || walked[skip] == '/'))
      ++skip;
    *full = JoinPath(tree.full, walked.substr(skip));
    // As long as the system would take a full path to be.
    return full->size() > kWalkPathMax ? kOsFilenameTooLong : kOsOk;
  }
  // Why the file must not be re-stamped, by its period, its figures and
  // its place alone, before it is opened: false when nothing says so.
  bool Unfit(const std::string& walked, const char* fullPath,
             LedgerPeriod period, const Tally& tally, Refusal* why) const {
    if (!PeriodIsAMonth(period)) {
      *why = Refusal::NotAMonth;
    } else if (LedgerHasHoles(tally)) {
      *why = Refusal::Holes;
    } else if (PathLiesWithin(fullPath, plan_.backupFull.c_str())) {
      *why = Refusal::InBackup;
    } else if (CopyPathLength(walked) > kWalkPathMax) {
      // Its copy is named from the run's directory all the way down, by
      // the run, the undo and --verify: one longer than a path can be is
      // none.
      *why = Refusal::CopyPathTooLong;
    } else {
      return false;
    }
    return true;
  }
  // The length of the copy's full path, in the longest run directory's
  // name the run may make.
  size_t CopyPathLength(const std::string& walked) const {
    PlannedFile planned;
    planned.path = walked;
    planned.tree = tree_;
    return plan_.backupFull.size() + 1 + kRunNameMax + 1 +
           BackupName(plan_, planned).size();
  }
  void Take(const PlannedFile& file) {
    plan_.sum.Add(file.tally);
    plan_.files.push_back(file);
    ClearProgress(report_);
    teller_.ToRepair(report_, {file.path.data(), file.path.size(),
                               file.period, file.tally, copy_});
  }
  static PassedOver With(PassedOver file, Refusal refusal) {
    file.refusal = refusal;
    return file;
  }
  void Refuse(const std::string& path, LedgerPeriod period,
              const Tally& tally, const PassedOver& file) {
    ++plan_.refused;
    plan_.passedOver.push_back(file);
    teller_.PassedOver(report_, {path.c_str(), path.size(), period, tally,
                                 copy_},
                       file.refusal);
  }
  size_t tree_;
  bool dryRun_;
  Plan& plan_;
  Report& report_;
  const PlanTeller& teller_ = PlanTellerFor(report_);
  SeenFiles& seen_;
  std::vector<Linked>& linked_;  // across the trees
  CopiesAbove copies_;  // of this tree
  bool copy_ = false;   // the file at hand is a copy of one above
};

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
    if (PathLiesWithin(plan.backupFull.c_str(), tree.full.c_str()))
      PlanTellerFor(report).BackupInTree(report, options.backup, given);
    plan.trees.push_back(tree);
  }
  LabelTrees(plan.trees);
}

void MakePlan(const RepairOptions& options, Plan& plan, Report& report) {
  const PlanTeller& teller = PlanTellerFor(report);
  teller.RowsBegin(report);
  WalkRules rules;
  rules.exclude = options.exclude;
  report.progress = Os().ProgressIsShown();
  RestartProgress(report);
  SeenFiles seen;  // across the trees: each one walk's alone
  std::vector<Linked> linked;
  for (size_t i = 0; i < plan.trees.size(); ++i) {
    Planner planner(i, options.dryRun, plan, report, seen, linked);
    SurveyTrees({plan.trees[i].given}, rules, planner);
  }
  Planner(0, options.dryRun, plan, report, seen, linked).Settle();
  ClearProgress(report);
  teller.RowsEnd(report);
  teller.Totals(report, SumsOf(plan));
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
  PlanTellerFor(report).NotCarriedOut(report, why);
  return false;
}

PlanSums SumsOf(const Plan& plan) {
  return {plan.looked,  plan.files.size(),  plan.sum,
          plan.refused, plan.copiesAbove, plan.errors};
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
