// The plan of a repair and its question: the trees named on the command
// line, the ledger files in them a re-stamp would change (each shown as
// kprdaty shows it), those refused, the sums, and whether the plan is
// carried out. The plan changes nothing on the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ledger/name_rules.h"
#include "office/tally.h"
#include "platform/platform.h"
#include "repair/options.h"
#include "repair/outcome.h"
#include "repair/plan_teller.h"
#include "repair/report.h"

// A tree named on the command line: a directory or a ledger file.
struct Tree {
  std::string given;  // as on the command line
  std::string full;
  std::string label;  // its directory in the run's backup
  bool isFile = false;
};

struct PlannedFile {
  std::string path;  // as the walk gave it
  std::string full;
  size_t tree;
  LedgerPeriod period;
  Tally tally;
  FileFacts identity;  // the file the walk read (volume and index)
  // The bytes it takes on its disk, as the plan found them, if it could.
  bool takenKnown = false;
  uint64_t taken = 0;
};

// A file a re-stamp would change that the plan passes over, kept for the
// journal: its full path (empty when none could be had), which file it
// was (index 0: none read) and why.
struct PassedOver {
  std::string full;
  FileFacts identity;
  Refusal refusal;
};

struct Plan {
  std::string backupFull;  // the backup directory, as a full path
  bool backupExists = false;  // else it is made once the plan is agreed to
  std::vector<Tree> trees;
  std::vector<PlannedFile> files;  // to repair
  uint64_t looked = 0;   // ledger files looked at
  Tally sum;             // of the files to repair
  uint64_t refused = 0;  // files a re-stamp would change, left alone
  uint64_t errors = 0;   // directories and files that could not be looked at
  uint64_t copiesAbove = 0;  // of those to repair or refused: files whose
                             // name stands in a directory above them
  std::vector<PassedOver> passedOver;  // the refused, one each
};

// Takes the backup directory and the trees from the options, each as a
// full path, and gives each tree its directory in the backup. A backup
// that lies in a tree, or a name with no full path, ends the program.
void TakeTrees(const RepairOptions& options, Plan& plan, Report& report);
// Walks the trees: each file to repair, or refused, as a row; then the
// sums.
void MakePlan(const RepairOptions& options, Plan& plan, Report& report);
// True when the plan is to be carried out: --yes, or "t" to the question
// on a terminal; else says why not.
bool Agreed(const RepairOptions& options, const Plan& plan, Report& report);

// The plan's sums, as they are told.
PlanSums SumsOf(const Plan& plan);

// The file's place in the backup, relative to the run's directory.
std::string BackupName(const Plan& plan, const PlannedFile& file);
