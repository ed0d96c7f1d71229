// The survey of an office: the walk of its trees (see walk.h) with the
// figures of every ledger file found, handed on in the walk's order. Both
// the read-only scan and the repair take their files from here, so that
// they see the same files, by the same rules, with the same figures.
//
// A file reached under a second name (a hard link) is handed on once, at
// its first name. A file that cannot be read, or a directory that cannot be
// listed, costs only itself.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "ledger/name_rules.h"
#include "office/tally.h"
#include "office/trouble.h"
#include "office/walk.h"

class SurveyVisitor {
 public:
  virtual ~SurveyVisitor() = default;
  // A ledger file read whole: the path NUL-ended, its period and figures.
  virtual void File(const char* path, size_t length, LedgerPeriod period,
                    const Tally& tally) = 0;
  // A directory or file that could not be looked at (see TreeVisitor).
  virtual void Failed(const char* path, size_t length,
                      const Trouble& trouble) = 0;
};

// Surveys `roots` in turn.
void SurveyTrees(const std::vector<std::string>& roots, const WalkRules& rules,
                 SurveyVisitor& visitor);
