// Files already read, so that one reached under two names (a hard link) is
// counted once. Only a file with more than one name is remembered: memory
// follows the hard-linked files of an office, which are few, never the
// number of its files.
#pragma once

#include <cstdint>
#include <set>
#include <utility>

#include "platform/platform.h"

class SeenFiles {
 public:
  // True the first time this file is met.
  bool First(const FileFacts& facts);

 private:
  std::set<std::pair<uint64_t, uint64_t>> linked_;
};
