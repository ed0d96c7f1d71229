// Files already read, so that one reached under two names (a hard link) is
// counted once. Only a file with more than one name is remembered: memory
// follows the hard-linked files of an office, which are few, never the
// number of its files.
#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include "platform/platform.h"

class SeenFiles {
 public:
  // True the first time this file is met. Every call counts a name met.
  bool First(const FileFacts& facts);
  // Whether every name the file has was met here: as many names met as
  // the most it was ever seen to have, so that a name made between two
  // looks counts against it.
  bool AllNamesMet(const FileFacts& facts) const;

 private:
  struct Met {
    uint32_t names = 0;
    uint32_t links = 0;  // the most the file was seen to have
  };
  std::map<std::pair<uint64_t, uint64_t>, Met> linked_;
};
