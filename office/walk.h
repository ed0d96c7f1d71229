// The walk of an office's tree of client directories for monthly ledger
// files: the names IsScannedLedgerName takes, depth first; in each
// directory its ledger files by period (year, then month as a number) and
// then its subdirectories by name, so that the files come in the same order
// every time. Links are never followed: a link to a directory could lead
// back up and make the walk endless, one to a file would show that file
// twice. Names that match an exclusion pattern are passed over, with all
// below them. A directory that cannot be listed, or a path longer than the
// walk takes, costs only itself: the walk goes on with the rest.
//
// A root that is a file is taken as a ledger of its own, its period from
// its name.
//
// Memory follows the listings on one path down the tree (the names of one
// directory are held while its subdirectories are walked), never the
// number or size of the files.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "ledger/name_rules.h"
#include "office/trouble.h"

// The longest path walked; a longer one is reported and skipped.
inline constexpr size_t kWalkPathMax = 4095;

class TreeVisitor {
 public:
  virtual ~TreeVisitor() = default;
  // A ledger file, the path NUL-ended, and the period its name states.
  virtual void Ledger(const char* path, size_t length, LedgerPeriod period) = 0;
  // A directory that could not be listed (Step::List), a path that does
  // not fit (Step::Path; the whole path, which the system would not take),
  // or a root file whose name is not a ledger's (Step::Open, Cause::Name).
  virtual void Failed(const char* path, size_t length,
                      const Trouble& trouble) = 0;
};

struct WalkRules {
  std::vector<std::string> exclude;  // shell patterns for a name
};

void WalkTree(const char* root, const WalkRules& rules, TreeVisitor& visitor);

// The walk's rules, step by step, for a walk that lists and reads several
// directories and files at once (the survey) and so must take the same
// names in the same order.

// What a root is: a directory to walk, a ledger file (its period in
// *period), a file whose name is not a ledger's, or a path longer than the
// walk takes.
enum class RootKind { Directory, Ledger, NotALedger, TooLong };
RootKind LookAtRoot(const char* root, LedgerPeriod* period);

// A name of a directory's listing that the walk takes.
struct WalkEntry {
  std::string name;
  bool directory;
  LedgerPeriod period;  // for a ledger file
};

// Adds `name`, of this kind, to `entries` when the walk takes it.
void KeepWalkEntry(const WalkRules& rules, const char* name, EntryKind kind,
                   std::vector<WalkEntry>* entries);
// Puts a directory's entries in the walk's order.
void SortWalkEntries(std::vector<WalkEntry>* entries);
// Whether a name goes after `directory` with no separator put between.
bool EndsInSeparator(const std::string& directory);
// What a failure to list a directory, or a path too long, is.
Trouble ListTrouble(OsCode code);
Trouble TooLongTrouble(bool directory);
Trouble NotALedgerTrouble();
