// Someone who may write in the office's tree works beside a repair: between
// any two of its calls, the name of a file it has planned is made a link to
// another client's file, another file is renamed over it, or its client's
// directory is made a link to another client's. Whatever the moment, the
// repair must neither copy, re-stamp nor write the other file: the file is
// refused (or was done with before the swap), and the run goes on with the
// next one. So must an undo.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "repair/test_office.h"
#include "tests/test_kprnapraw.h"

namespace {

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
  std::string client() const {
    return target().substr(0, target().rfind(kPathSeparator));
  }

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
        os.files[client()].isLinkedDirectory = true;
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

// The journal as a run that recorded no identities (an older one) left it:
// the undo has only the way to a file, and what it holds, to go by.
void ForgetIdentities(FakePlatform& os, const Office& office) {
  std::string& text = os.files[office.JournalPath()].data;
  std::string kept;
  for (nlohmann::json line : JournalLines(text)) {
    if (line.is_object()) line.erase("identity");
    kept += line.dump() + "\n";
  }
  text = kept;
}

// The same hands beside an undo, between any two of its calls: the other
// file holds the very bytes the run left in the planned one, so that only
// the way to it, or its identity, can tell it from the file to put back.
TEST(RepairRaces, AnUndoNeverWritesAnotherFileWhateverIsSwapped) {
  struct JournalCase {
    const char* name;
    bool identities;
  };
  const JournalCase journals[] = {{"a journal naming identities", true},
                                  {"an older journal naming none", false}};
  for (const JournalCase& journal : journals) {
    Scene scene;
    scene.victimData = scene.office.ledgers[0].repaired;
    auto repaired = [&](FakePlatform& os) {
      scene.Put(os);
      EXPECT_EQ(0, Repair(os, scene.office)) << os.console;
      if (!journal.identities) ForgetIdentities(os, scene.office);
      return os.calls;
    };
    // The undo's calls with no one beside it.
    size_t total = 0;
    {
      FakePlatform clean;
      int base = repaired(clean);
      ASSERT_EQ(0, Undo(clean, scene.office)) << clean.console;
      total = static_cast<size_t>(clean.calls - base);
    }
    for (const SwapCase& swap : kSwaps) {
      // Another file renamed over the name, with the bytes the run left:
      // without its identity nothing tells it from the file itself, and
      // nobody but root could have renamed a root-only file there.
      if (!journal.identities && swap.swap == Swap::OtherFileOver) continue;
      for (size_t at = 1; at <= total; ++at) {
        SCOPED_TRACE(std::string(journal.name) + ", " + swap.name +
                     ", before the undo's call " + std::to_string(at));
        FakePlatform os;
        int base = repaired(os);
        bool swapped = false;
        os.beforeCall = [&](int call, const std::string&, const std::string&) {
          if (swapped || call - base < static_cast<int>(at) ||
              os.openNames.count(scene.target()) ||
              (swap.swap == Swap::DirectoryToLink &&
               os.openDirectoryNames.count(scene.client())))
            return;
          scene.Make(os, swap.swap);
          swapped = true;
        };
        int code = Undo(os, scene.office);
        if (!swapped) continue;
        EXPECT_TRUE(code == 0 || code == 1) << code << os.console;
        // The other file keeps the bytes the run left: it was never put
        // back from the planned file's copy.
        EXPECT_TRUE(scene.victimData == os.files[scene.target()].data)
            << os.console;
        EXPECT_TRUE(scene.victimData == os.files[scene.victim].data);
        // Put back before the swap, or refused.
        const std::string refused = "Pomijam " + scene.target() + ": ";
        EXPECT_TRUE(
            Has(os.console, "Przywr\xA2" "cono " + scene.target() + "\r\n") ||
            Has(os.console, refused + "pod t\xA5 nazw\xA5 jest teraz "
                            "dowi\xA5zanie albo inny plik ni\xBE w planie.\r\n") ||
            Has(os.console, refused + "plik jest dowi\xA5zaniem albo nie "
                            "jest zwyk\x88ym plikiem.\r\n") ||
            Has(os.console, refused + "to nie ten plik, kt\xA2ry "
                            "naprawiono.\r\n"))
            << os.console;
        // The undo went on with the next file.
        const OfficeLedger& next = scene.office.ledgers[1];
        EXPECT_EQ(next.original, os.files[next.path].data);
      }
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
