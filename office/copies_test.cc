/*
 * Feeds made-up trees, one path at a time, to CopiesAbove and checks the verdict on each file.
 * Nothing is read from disk, as IsCopy judges by the path's text alone. Each verdict rests on the
 * paths handed in before it, so the order within a case is part of the test.
 */
#include "office/copies.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Met {
  const char* path;
  // the verdict due when only the files listed before this one have been met
  bool copy;
};

// Each case: a tree's ledger files in the walk's order (a directory's files
// before its subdirectories), and which are copies of a file above.
TEST(CopiesAbove, ANameThatStandsInADirectoryAbove) {
  struct {
    const char* name;
    std::vector<Met> files;
  } cases[] = {
      {"a copy folder in a client's",
       {{"biuro/klient/2019K880.6", false},
        {"biuro/klient/2019K880.7", false},
        {"biuro/klient/kopia_2019-10-01/2019K880.6", true},
        {"biuro/klient/kopia_2019-10-01/2019K880.8", false}}},
      {"two levels down, and the same name beside it is no copy",
       {{"biuro/klient/2019K880.6", false},
        {"biuro/klient/stare/x/2019K880.6", true},
        {"biuro/klient/stare/y/2019K880.6", true}}},
      {"siblings are not above one another",
       {{"biuro/a/2019K880.6", false},
        {"biuro/b/2019K880.6", false},
        {"biuro/b/c/2019K880.7", false}}},
      {"a directory left behind is forgotten",
       {{"biuro/a/2019K880.6", false},
        {"biuro/a/k/2019K880.7", false},
        {"biuro/b/2019K880.7", false},
        {"biuro/b/k/2019K880.6", false}}},
      {"a name that only begins like the directory's",
       {{"biuro/ab/2019K880.6", false},
        {"biuro/abc/2019K880.6", false}}},
      {"the top of the tree counts",
       {{"2019K880.6", false},
        {"klient/2019K880.6", true}}},
      {"the letter's case does not",
       {{"biuro/2019K880.6", false}, {"biuro/kopia/2019k880.6", true}}},
      {"names one directory holds twice (in either case) are no copies",
       {{"biuro/2019K880.6", false}, {"biuro/2019k880.6", false}}},
      {"the same period under another name is another name",
       {{"biuro/2019K880.6", false}, {"biuro/kopia/2019K880.06", false}}},
#ifdef _WIN32
      {"either separator",
       {{"C:\\biuro\\2019K880.6", false},
        {"C:\\biuro\\kopia/2019K880.6", true}}},
#endif
  };
  for (const auto& c : cases) {
    // Several cases share the same paths, so a failure needs the case's name to be placed.
    SCOPED_TRACE(c.name);
    // A new object for each tree: the top-level case leaves a level with an empty directory, which
    // counts as above everything, and its 2019k880.6 would make the next case's biuro/2019K880.6 a
    // copy.
    CopiesAbove copies;
    for (const Met& met : c.files) {
      std::string path = met.path;
      // IsCopy records the name whatever it answers, so the files after a mismatch are still
      // judged properly.
      EXPECT_EQ(met.copy, copies.IsCopy(path.c_str(), path.size())) << path;
    }
  }
}

}  // namespace
