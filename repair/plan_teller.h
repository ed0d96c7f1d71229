// How the plan and the program's course around it are told, through one
// small interface whichever way the repair is told: the scan's rows and
// Polish lines on the console, or the JSON document's parts. The plan says
// what it found (a file to repair, one passed over, a trouble, the sums)
// and how it ended (not carried out, stopped, nothing to do) and never
// asks which. A new thing to tell is a method here and one in each teller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ledger/name_rules.h"
#include "office/tally.h"
#include "office/trouble.h"
#include "repair/outcome.h"
#include "repair/report.h"

// A ledger file of the plan as the walk gave it: its path (NUL-ended), its
// period and figures, and whether its name stands in a directory above.
struct PlanRow {
  const char* path;
  size_t length;
  LedgerPeriod period;
  const Tally& tally;
  bool copy;
};

// The plan's sums: the ledger files looked at, those to repair and their
// figures, those passed over, those whose name stands above, and the
// directories and files that could not be looked at.
struct PlanSums {
  uint64_t looked;
  uint64_t toRepair;
  const Tally& sum;
  uint64_t refused;
  uint64_t copiesAbove;
  uint64_t errors;
};

class PlanTeller {
 public:
  virtual ~PlanTeller() = default;
  // The rows begin, and end.
  virtual void RowsBegin(Report& report) const = 0;
  virtual void RowsEnd(Report& report) const = 0;
  // A file to repair.
  virtual void ToRepair(Report& report, const PlanRow& row) const = 0;
  // A file passed over, with its figures, and why.
  virtual void PassedOver(Report& report, const PlanRow& row,
                          Refusal refusal) const = 0;
  // A file passed over that could not be read (another program held it),
  // and why.
  virtual void PassedOverUnread(Report& report, const char* path,
                                size_t length, const Trouble& trouble,
                                Refusal refusal) const = 0;
  // A directory or file that could not be looked at.
  virtual void Trouble(Report& report, const char* path, size_t length,
                       const ::Trouble& trouble) const = 0;
  // The plan's sums.
  virtual void Totals(Report& report, const PlanSums& plan) const = 0;
  // No file to repair: what is left to say of the plan's end.
  virtual void NothingToRepair(Report& report,
                               const PlanSums& plan) const = 0;
  // The plan is not carried out; `why` in words.
  virtual void NotCarriedOut(Report& report, const char* why) const = 0;
  // A Ctrl+C before the run: nothing was changed.
  virtual void InterruptedBefore(Report& report) const = 0;
  // The backup directory lies in the tree `given`: the program ends.
  [[noreturn]] virtual void BackupInTree(Report& report,
                                         const std::string& backup,
                                         const std::string& given) const = 0;
};

// The teller for the way `report` is told; it keeps nothing of its own,
// each call is handed the report.
const PlanTeller& PlanTellerFor(const Report& report);
