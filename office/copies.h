// Copies inside a client's folder: a ledger file whose name also stands in
// a directory above it in the same tree (klient/2019K880.6 and
// klient/kopia_2019-10-01/2019K880.6) is most likely a copy someone made
// by hand, which a re-stamp would change as if it were the office's own.
// The scan and the repair's plan mark such files alike, by this rule.
//
// The walk hands a directory's ledger files before its subdirectories, so
// every name above a file is known when the file comes. Memory follows the
// names of the directories on the path down to the file, never the number
// of files in the tree.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

class CopiesAbove {
 public:
  // Takes the ledger files of one tree in the walk's order; true when the
  // name of the file at `path` stands in a directory above it.
  bool IsCopy(const char* path, size_t length);

 private:
  struct Level {
    std::string directory;           // with no closing separator
    std::set<std::string> names;  // its ledger files met so far
  };
  std::vector<Level> levels_;  // from the top down to the last file's
};
