/*
 * Tallies names met per volume and index for files with several links; AllNamesMet judges by what
 * First has recorded.
 */
#include "office/seen_files.h"

#include <algorithm>

bool SeenFiles::First(const FileFacts& facts) {
  if (facts.links <= 1) return true;
  Met& met = linked_[{facts.volume, facts.index}];
  met.links = std::max(met.links, facts.links);
  return ++met.names == 1;
}

bool SeenFiles::AllNamesMet(const FileFacts& facts) const {
  if (facts.links <= 1) return true;
  auto found = linked_.find({facts.volume, facts.index});
  if (found == linked_.end()) return false;
  const Met& met = found->second;
  // Links seen as 2, then 3: two names met give false.
  return met.names >= std::max(met.links, facts.links);
}
