// A ledger with more than one name (a hard link), through the fake: a
// re-stamp in place changes it under every name, so the plan takes it only
// when the walk of the trees given met every one of them, and then once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "repair/test_office.h"
#include "tests/test_kprnapraw.h"

namespace {

using Json = nlohmann::json;

bool Has(const std::string& console, const std::string& line) {
  return console.find(line) != std::string::npos;
}

const std::string kOtherNames =
    ": plik ma te\xBE inne nazwy (dowi\xA5zania twarde) poza naprawianymi "
    "katalogami, a PERSTAM zmieni\x88" "by go i pod nimi.\r\n";

struct LinkCase {
  const char* what;
  bool secondNameInTree;  // its second name in the tree, or elsewhere
  bool nameMadeAtPlan;    // a third name made elsewhere once the survey read
                          // the file, as the plan opens it to write
  bool planned;
};

TEST(HardLinks, AFileIsPlannedOnlyWhenTheWalkMetEveryNameItHas) {
  const LinkCase cases[] = {
      {"its second name outside the tree", false, false, false},
      {"both names in the tree", true, false, true},
      {"a name made between the survey and the plan", true, true, false},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.what);
    Office office = SmallOffice(1);
    FakePlatform os;
    office.Put(os);
    office.PlayPerstam(os);
    const OfficeLedger& linked = office.ledgers[0];
    const std::string second = Under(office.tree, {"z", "2008K880.6"});
    if (c.secondNameInTree) {
      os.files[second].data = linked.original;
      os.files[second].sameAs = linked.path;
    } else {
      os.files[linked.path].namesElsewhere = 1;
    }
    int opens = 0;
    if (c.nameMadeAtPlan) {
      os.beforeCall = [&](int, const std::string& what,
                          const std::string& file) {
        // The survey's read is its first open, the plan's its second.
        if (what == "open" && file == linked.path && ++opens == 2)
          os.files[linked.path].namesElsewhere = 1;
      };
    }
    int code = Repair(os, office);
    os.beforeCall = nullptr;
    if (c.planned) {
      EXPECT_EQ(0, code) << os.console;
      ASSERT_EQ(1u, os.programCalls.size());
      EXPECT_EQ(linked.repaired, os.files[linked.path].data);
      EXPECT_TRUE(Has(os.console, "Naprawiono " + linked.path + "\r\n"))
          << os.console;
      EXPECT_FALSE(Has(os.console, second)) << os.console;
      continue;
    }
    EXPECT_EQ(1, code) << os.console;
    EXPECT_TRUE(Has(os.console, "Pomijam " + linked.path + kOtherNames))
        << os.console;
    EXPECT_TRUE(Has(os.console,
                    "Plik\xA2w do naprawy:                  0\r\n"
                    "Plik\xA2w pomini\xA9tych:                 1\r\n"))
        << os.console;
    EXPECT_TRUE(os.programCalls.empty());
    EXPECT_EQ(linked.original, os.files[linked.path].data);
    EXPECT_EQ(0u, os.files.count(office.backup));
  }
}

// A run killed while perstam ran leaves its own directory beside the file,
// holding a second name of it under its own name: that name lies in the
// tree, though the walk passes over the directory. Another file there
// under that name is no name of this one.
TEST(HardLinks, ANameLeftInPerstamsOwnDirectoryBesideItIsInTheTree) {
  for (bool same : {true, false}) {
    SCOPED_TRACE(same ? "the same file" : "another file");
    Office office = SmallOffice(1);
    FakePlatform os;
    office.Put(os);
    office.PlayPerstam(os);
    const OfficeLedger& linked = office.ledgers[0];
    const std::string own =
        Under(office.tree, {"a", ".kprnapraw-perstam-0123456789abcdef"});
    os.files[own].isDirectory = true;
    FakeFile& left = os.files[Under(own, {"2008K880.6"})];
    left.data = linked.original;
    if (same) {
      left.sameAs = linked.path;
    } else {
      os.files[linked.path].namesElsewhere = 1;
    }
    int code = Repair(os, office);
    EXPECT_EQ(same ? 0 : 1, code) << os.console;
    EXPECT_EQ(same ? linked.repaired : linked.original,
              os.files[linked.path].data);
    EXPECT_EQ(same, Has(os.console, "Naprawiono " + linked.path + "\r\n"))
        << os.console;
    EXPECT_EQ(!same, Has(os.console, "Pomijam " + linked.path + kOtherNames))
        << os.console;
    EXPECT_EQ(0, os.openFiles);
    EXPECT_EQ(0, os.openDirectories);
  }
}

// The refusal in JSON: the row's reason, among the files refused, and the
// rows of the files with one name first, as the walk met them.
TEST(HardLinks, TheRefusalInJsonIsItsKey) {
  Office office = SmallOffice(2);
  FakePlatform os;
  office.Put(os);
  office.PlayPerstam(os);
  const OfficeLedger& linked = office.ledgers[0];
  os.files[linked.path].namesElsewhere = 1;
  ASSERT_EQ(1, Kprnapraw(os, {"--backup=" + office.backup, "--dry-run",
                              "--json", office.tree}))
      << os.console;
  Json doc = Json::parse(os.console);
  ASSERT_EQ(2u, doc["plan"].size()) << os.console;
  EXPECT_EQ(office.ledgers[1].path, doc["plan"][0]["path"]);
  EXPECT_EQ("repair", doc["plan"][0]["action"]);
  EXPECT_EQ(linked.path, doc["plan"][1]["path"]);
  EXPECT_EQ("refuse", doc["plan"][1]["action"]);
  EXPECT_EQ("other_names", doc["plan"][1]["reason"]);
  EXPECT_EQ(1, doc["totals"]["files_refused"]);
  EXPECT_EQ(1, doc["totals"]["files_to_repair"]);
}

// A file with a name in each of two trees given to one run is planned,
// copied, re-stamped, counted and undone once, under the name met first:
// the volume and file index decide, on Windows as on Linux.
TEST(HardLinks, AFileWithANameInEachOfTwoTreesIsDoneOnce) {
  Office office = SmallOffice(1);
  const std::string archive = Under(office.home, {"archiwum"});
  FakePlatform os;
  office.Put(os);
  office.PlayPerstam(os);
  const OfficeLedger& linked = office.ledgers[0];
  const std::string second = Under(archive, {"a", "2008K880.6"});
  os.files[second].data = linked.original;
  os.files[second].sameAs = linked.path;
  ASSERT_EQ(0, Kprnapraw(os, {"--backup=" + office.backup, "--yes",
                              office.tree, archive}))
      << os.console;
  ASSERT_EQ(1u, os.programCalls.size());
  EXPECT_EQ(linked.repaired, os.files[linked.path].data);
  EXPECT_EQ(linked.original, os.files[office.BackupOf(linked)].data);
  EXPECT_TRUE(Has(os.console, "Plik\xA2w naprawionych:                1\r\n"))
      << os.console;
  EXPECT_FALSE(Has(os.console, second)) << os.console;
  size_t planned = 0, copies = 0;
  for (const Json& line : JournalLines(os.files[office.JournalPath()].data)) {
    planned += line["step"] == "planned";
    copies += line["step"] == "backed_up";
  }
  EXPECT_EQ(1u, planned);
  EXPECT_EQ(1u, copies);
  for (const auto& [name, file] : os.files)
    EXPECT_EQ(std::string::npos,
              name.find(Under(office.RunDirectory(), {"archiwum"})))
        << name;

  ASSERT_EQ(0, Undo(os, office)) << os.console;
  EXPECT_EQ(linked.original, os.files[linked.path].data);
  EXPECT_TRUE(Has(os.console, "Plik\xA2w przywr\xA2" "conych:               1\r\n"))
      << os.console;
  // A second undo finds it as it was, and writes nothing.
  std::string journal = os.files[office.JournalPath()].data;
  Undo(os, office);
  EXPECT_EQ(linked.original, os.files[linked.path].data);
  EXPECT_TRUE(Has(os.console, "Bez zmian (taki jak przed napraw\xA5): " +
                                  linked.path + "\r\n"))
      << os.console;
  EXPECT_EQ(journal, os.files[office.JournalPath()].data);
}

}  // namespace
