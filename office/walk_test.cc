// The walk of an office's tree through the fake platform: which names it
// takes, in which order, and that a trouble costs only its own part.
#include "office/walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fake_platform.h"

namespace {

std::string Path(std::initializer_list<std::string> parts) {
  std::string path;
  for (const std::string& part : parts) {
    if (!path.empty()) path += kPathSeparator;
    path += part;
  }
  return path;
}

// What the walk reported, a line each.
class Record : public TreeVisitor {
 public:
  void Ledger(const char* path, size_t length, LedgerPeriod period) override {
    EXPECT_EQ('\0', path[length]);
    seen.push_back(std::string(path, length) + " " +
                   std::to_string(period.year) + "." +
                   std::to_string(period.month));
  }
  void Failed(const char* path, size_t length,
              const Trouble& trouble) override {
    seen.push_back("! " + std::string(path, length) + " step " +
                   std::to_string(static_cast<int>(trouble.step)) + " code " +
                   std::to_string(trouble.code) +
                   (trouble.directory ? " directory" : " file"));
  }
  std::vector<std::string> seen;
};

std::vector<std::string> Walked(const char* root, WalkRules rules = {}) {
  Record record;
  WalkTree(root, rules, record);
  return record.seen;
}

TEST(WalkTree, FilesByPeriodThenDirectoriesLinksNotFollowed) {
  FakePlatform os;
  // Listed backwards, so that the order is the walk's own.
  os.listBackwards = true;
  os.files[Path({"biuro", "b", "2009K880.1"})].data = "";
  os.files[Path({"biuro", "b", "2008K880.12"})].data = "";
  os.files[Path({"biuro", "b", "2008K880.2"})].data = "";
  os.files[Path({"biuro", "b", "2008K880.02"})].data = "";
  os.files[Path({"biuro", "a", "2008k880.6"})].data = "";
  os.files[Path({"biuro", "a", "notatki.txt"})].data = "";
  os.files[Path({"biuro", "a", "2008K880.6.bak"})].data = "";
  os.files[Path({"biuro", "a", "2008K880.+6"})].data = "";
  os.files[Path({"biuro", "2008K880.13"})].data = "";
  // A link to a directory with a ledger's name, one to another client and
  // one to a ledger file: none is gone into or read.
  os.files[Path({"biuro", "2008K880.7"})].isLinkedDirectory = true;
  os.files[Path({"biuro", "c"})].isLinkedDirectory = true;
  os.files[Path({"biuro", "2008K880.8"})].linkTo = "a/2008k880.6";
  // A directory named like a ledger is walked, not read.
  os.files[Path({"biuro", "2010K880.3", "2010K880.3"})].data = "";

  const std::vector<std::string> expected = {
      Path({"biuro", "2008K880.13"}) + " 2008.13",
      Path({"biuro", "2010K880.3", "2010K880.3"}) + " 2010.3",
      Path({"biuro", "a", "2008k880.6"}) + " 2008.6",
      // Month 2 before month 12; bytes between two names of one period.
      Path({"biuro", "b", "2008K880.02"}) + " 2008.2",
      Path({"biuro", "b", "2008K880.2"}) + " 2008.2",
      Path({"biuro", "b", "2008K880.12"}) + " 2008.12",
      Path({"biuro", "b", "2009K880.1"}) + " 2009.1",
  };
  EXPECT_EQ(expected, Walked("biuro"));
  // Only the root's look-up and listings: the walk itself opens nothing.
  for (const std::string& call : os.callLog) EXPECT_EQ("list", call);
}

TEST(WalkTree, ExcludedNamesArePassedOverWithAllBelowThem) {
  FakePlatform os;
  os.files[Path({"biuro", "a", "2008K880.6"})].data = "";
  os.files[Path({"biuro", "a", "kopia_2024-10-01", "2008K880.6"})].data = "";
  os.files[Path({"biuro", "Kopia", "2008K880.6"})].data = "";
  os.files[Path({"biuro", "b", "2008K880.7"})].data = "";
  os.files[Path({"biuro", "b", "2008K880.8"})].data = "";
  WalkRules rules;
  rules.exclude = {"kopia*", "2008K880.8"};
  std::vector<std::string> expected = {
#ifdef _WIN32
      // Names match as Windows compares them, in either case.
#else
      Path({"biuro", "Kopia", "2008K880.6"}) + " 2008.6",
#endif
      Path({"biuro", "a", "2008K880.6"}) + " 2008.6",
      Path({"biuro", "b", "2008K880.7"}) + " 2008.7",
  };
  EXPECT_EQ(expected, Walked("biuro", rules));
  // The root itself is walked whatever its name.
  rules.exclude = {"biuro"};
  EXPECT_EQ(5u, Walked("biuro", rules).size());
}

TEST(WalkTree, ADirectoryThatCannotBeListedCostsOnlyItself) {
  FakePlatform os;
  os.files[Path({"biuro", "a", "2008K880.6"})].data = "";
  os.files[Path({"biuro", "b", "2008K880.6"})].data = "";
  os.files[Path({"biuro", "c", "2008K880.6"})].data = "";
  // The second listing: biuro, then biuro/a.
  os.failAt = 2;
  os.faultCode = 5;
  const std::vector<std::string> expected = {
      "! " + Path({"biuro", "a"}) + " step 0 code 5 directory",
      Path({"biuro", "b", "2008K880.6"}) + " 2008.6",
      Path({"biuro", "c", "2008K880.6"}) + " 2008.6",
  };
  EXPECT_EQ(expected, Walked("biuro"));

  FakePlatform missing;
  EXPECT_EQ(std::vector<std::string>{"! brak step 0 code 2 directory"},
            Walked("brak"));
}

// A path the system would not take is reported whole, as what it is.
TEST(WalkTree, APathPastTheLimitIsReportedWholeAndSkipped) {
  FakePlatform os;
  // The root and its separator leave room for a name of this many bytes.
  const std::string root(kWalkPathMax - 11, 'k');
  os.files[Path({root, "2008K880.6"})].data = "";   // fits exactly
  os.files[Path({root, "2008K880.12"})].data = "";  // one byte too long
  os.files[Path({root, "2008K880.123", "2008K880.1"})].data = "";
  const std::vector<std::string> expected = {
      Path({root, "2008K880.6"}) + " 2008.6",
      "! " + Path({root, "2008K880.12"}) + " step 4 code 0 file",
      "! " + Path({root, "2008K880.123"}) + " step 4 code 0 directory",
  };
  EXPECT_EQ(expected, Walked(root.c_str()));

  const std::string tooLong(kWalkPathMax + 1, 'k');
  EXPECT_EQ(std::vector<std::string>{"! " + tooLong + " step 4 code 0 directory"},
            Walked(tooLong.c_str()));
}

// A ledger named directly is walked as a tree of one file.
TEST(WalkTree, ARootThatIsAFileIsOneLedger) {
  FakePlatform os;
  os.files[Path({"biuro", "a", "2008K880.6"})].data = "";
  os.files[Path({"biuro", "a", "notatki.txt"})].data = "";
  EXPECT_EQ(std::vector<std::string>{Path({"biuro", "a", "2008K880.6"}) +
                                     " 2008.6"},
            Walked(Path({"biuro", "a", "2008K880.6"}).c_str()));
  EXPECT_EQ(std::vector<std::string>{"! " + Path({"biuro", "a", "notatki.txt"}) +
                                     " step 1 code 0 file"},
            Walked(Path({"biuro", "a", "notatki.txt"}).c_str()));
}

}  // namespace
