// The walk of an office's tree of client directories for monthly ledger
// files: the names IsScannedLedgerName takes, depth first, each directory's
// entries in byte order so that the files come in the same order every
// time. Linked directories are never followed (a link back up would make
// the walk endless). A directory that cannot be listed, or a path that does
// not fit, costs only itself: the walk goes on with the rest.
//
// Memory follows the listings on one path down the tree (the names of one
// directory are held while its subdirectories are walked), never the
// number or size of the files.
#pragma once

#include <cstddef>

#include "ledger/name_rules.h"
#include "office/trouble.h"

// The longest path walked; a longer one is reported and skipped.
inline constexpr size_t kWalkPathMax = 4095;

class TreeVisitor {
 public:
  virtual ~TreeVisitor() = default;
  // A ledger file, the path NUL-ended, and the period its name states.
  virtual void Ledger(const char* path, size_t length, LedgerPeriod period) = 0;
  // A directory that could not be listed (Step::List) or a path that does
  // not fit (Step::Path; the directory and the name, cut to fit).
  virtual void Failed(const char* path, size_t length,
                      const Trouble& trouble) = 0;
};

void WalkTree(const char* root, TreeVisitor& visitor);
