// Someone who may write in the office's tree works beside a repair: between
// any two of its calls, the name of a file it has planned is made a link to
// another client's file, another file is renamed over it, or its client's
// directory is made a link to another client's. Whatever the moment, the
// repair must neither copy, re-stamp nor write the other file: the file is
// refused (or was done with before the swap), and the run goes on with the
// next one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "repair/repair.h"
#include "repair/test_office.h"

namespace {

int Repair(FakePlatform& os, const Office& office) {
  os.arguments = {"--backup=" + office.backup, "--yes", office.tree};
  os.console.clear();
  return RunToExit([] { RepairMain(); });
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

enum class Swap { LedgerToLink, OtherFileOver, DirectoryToLink };

struct SwapCase {
  const char* name;
  Swap swap;
};

constexpr SwapCase kSwaps[] = {
    {"the ledger made a link to another client's", Swap::LedgerToLink},
    {"another client's ledger renamed over it", Swap::OtherFileOver},
    {"its client's directory made a link to another's", Swap::DirectoryToLink},
};

// The office, and another client's ledger outside the tree that a swap
// makes the planned name lead to. In the fake a name keeps its own entry:
// after a swap the entry under the planned name stands for the other file,
// so its bytes must stay the other file's.
struct Scene {
  Office office = SmallOffice(2);
  std::string victim = FakePath({"home", "tajne", "z", "2008K880.6"});
  std::string victimData = RandomLedger(4, 7, 99);

  void Put(FakePlatform& os) const {
    office.Put(os);
    office.PlayPerstam(os);
    os.files[victim].data = victimData;
  }

  const std::string& target() const { return office.ledgers[0].path; }

  void Make(FakePlatform& os, Swap swap) const {
    FakeFile stand;
    stand.data = victimData;
    switch (swap) {
      case Swap::LedgerToLink:
        stand.linkTo = victim;
        break;
      case Swap::OtherFileOver:
        stand.sameAs = victim;
        break;
      case Swap::DirectoryToLink: {
        stand.sameAs = victim;
        std::string client = target().substr(0, target().rfind(kPathSeparator));
        os.files[client].isLinkedDirectory = true;
        break;
      }
    }
    os.files[target()] = stand;
  }
};

TEST(RepairRaces, ANameSwappedBetweenAnyTwoCallsNeverLeadsToAnotherFile) {
  Scene scene;
  // A run with no one beside it: its calls, and where the plan ends.
  size_t first = 0, total = 0;
  {
    FakePlatform clean;
    scene.Put(clean);
    ASSERT_EQ(0, Repair(clean, scene.office)) << clean.console;
    total = clean.callLog.size();
    for (size_t i = 0; i < total && !first; ++i)
      if (clean.callLog[i] == "mkdir") first = i + 1;
    ASSERT_NE(0u, first);
  }
  for (const SwapCase& swap : kSwaps) {
    for (size_t at = first; at <= total; ++at) {
      SCOPED_TRACE(std::string(swap.name) + ", before call " +
                   std::to_string(at));
      FakePlatform os;
      scene.Put(os);
      bool swapped = false;
      // Made at the first boundary from `at` on where the file is not
      // open: an open file stays what it was, whatever its name becomes,
      // which the fake's names cannot show.
      os.beforeCall = [&](int call, const std::string&, const std::string&) {
        if (swapped || call < static_cast<int>(at) ||
            os.openNames.count(scene.target()))
          return;
        scene.Make(os, swap.swap);
        swapped = true;
      };
      int code = Repair(os, scene.office);
      if (!swapped) {
        EXPECT_EQ(0, code) << os.console;
        continue;
      }
      // 0 with every file repaired, 1 with one refused; never stopped.
      EXPECT_TRUE(code == 0 || code == 1) << code << os.console;
      // The other file: never re-stamped nor written, never copied.
      EXPECT_EQ(scene.victimData, os.files[scene.target()].data);
      EXPECT_EQ(scene.victimData, os.files[scene.victim].data);
      for (const auto& [name, file] : os.files) {
        if (name.rfind(scene.office.backup, 0) == 0) {
          EXPECT_NE(scene.victimData, file.data) << name;
        }
      }
      // The file was done with before the swap, or is refused.
      EXPECT_TRUE(
          Has(os.console, "Naprawiono " + scene.target() + "\r\n") ||
          Has(os.console,
              "Pomijam " + scene.target() +
                  ": pod t\xA5 nazw\xA5 jest teraz dowi\xA5zanie albo inny "
                  "plik ni\xBE w planie.\r\n"))
          << os.console;
      // The run went on with the next file.
      const OfficeLedger& next = scene.office.ledgers[1];
      EXPECT_EQ(next.repaired, os.files[next.path].data);
    }
  }
}

// The journal names which file each line is about, so that an undo can
// tell it from another put under its name since.
TEST(RepairRaces, TheJournalNamesTheFileByItsIdentity) {
  Scene scene;
  FakePlatform os;
  scene.Put(os);
  ASSERT_EQ(0, Repair(os, scene.office)) << os.console;
  std::vector<nlohmann::json> lines =
      JournalLines(os.files[scene.office.JournalPath()].data);
  size_t named = 0;
  for (const nlohmann::json& line : lines) {
    if (!line.is_object() || line.value("path", "") != scene.target())
      continue;
    ASSERT_TRUE(line.contains("identity")) << line.dump();
    EXPECT_EQ(1, line["identity"]["volume"]);
    EXPECT_EQ(std::hash<std::string>()(scene.target()),
              line["identity"]["index"].get<uint64_t>());
    ++named;
  }
  EXPECT_EQ(4u, named);  // planned, backed up, re-stamped, checked
}

}  // namespace
