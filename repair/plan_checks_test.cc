// The plan's look at each file to repair, through the fake: whether it
// may be written and whether perstam could be started beside it are asked
// on the survey's readers while the rest of the office is read, yet a file
// that changes between the survey's read and that look is passed over for
// what the look found, and one the plan refuses for its period or its
// place still is refused for that first. A file's full path is had from
// its tree's, however the tree was named.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "repair/test_office.h"
#include "tests/test_kprnapraw.h"

namespace {

using Json = nlohmann::json;

bool Has(const std::string& console, const std::string& line) {
  return console.find(line) != std::string::npos;
}

// A path written with "/", in the platform's separators.
std::string Native(std::string path) {
  for (char& c : path)
    if (c == '/') c = kPathSeparator;
  return path;
}

enum class Change { ReadOnly, Locked, FolderShut, FolderTooLong };

// What someone beside the run does to the file, or its folder, in `os`
// (called with the fake's lock held).
void Make(FakePlatform& os, Change change, const std::string& path) {
  const std::string folder = path.substr(0, path.rfind(kPathSeparator));
  switch (change) {
    case Change::ReadOnly: os.files[path].readOnly = true; break;
    case Change::Locked:
      os.foreignLocks[path] = FakePlatform::Lock::Exclusive;
      break;
    case Change::FolderShut:
      // ... nor on the backup's file system.
      os.shutDirectories.insert(folder);
      os.spareOnAnotherVolume = true;
      break;
    case Change::FolderTooLong: os.tooLongDirectories.insert(folder); break;
  }
}

// The file turns read-only, is locked by another program, or its folder
// changes, after the survey read it and before the plan's look at it:
// it is passed over for that, in the plan and in the journal, and the run
// goes on with the rest; a dry run, which asks instead of opening, finds
// it as well.
TEST(PlanChecks, AFileChangedAfterTheSurveysReadIsPassedOverForIt) {
  const struct {
    const char* what;
    Change change;
    const char* reason;
    std::string shown;
  } cases[] = {
      {"turned read-only", Change::ReadOnly, "read_only", kReadOnlyShown},
      {"locked by another program", Change::Locked, "locked",
       ": plik jest zablokowany przez inny program (I/O error 32).\r\n"},
      {"its folder shut to new names", Change::FolderShut,
       "folder_not_writable",
       ": w katalogu pliku nie mo\xBEna zak\x88" "ada\x86 katalog\xA2w, a "
       "PERSTAM pracuje we w\x88" "asnym katalogu obok pliku; plik zostaje "
       "bez zmian.\r\n"},
      {"its folder too long to start a program in", Change::FolderTooLong,
       "folder_path_too_long",
       ": \x98" "cie\xBEka katalogu pliku jest za d\x88uga (ponad 258 "
       "znak\xA2w), by Windows uruchomi\x88 w nim PERSTAM; plik zostaje bez "
       "zmian.\r\n"},
  };
  for (const auto& c : cases) {
    for (bool dryRun : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (dryRun ? ", a dry run" : ""));
      Office office = SmallOffice();
      const OfficeLedger& changed = office.ledgers[1];
      FakePlatform os;
      office.Put(os);
      office.PlayPerstam(os);
      int opens = 0;
      os.beforeCall = [&](int, const std::string& what,
                          const std::string& file) {
        // The survey's read is the file's first open, the plan's look its
        // second.
        if (what == "open" && file == changed.path && ++opens == 2)
          Make(os, c.change, changed.path);
      };
      int code = Kprnapraw(os, {"--backup=" + office.backup,
                                dryRun ? "--dry-run" : "--yes", office.tree});
      os.beforeCall = nullptr;
      EXPECT_LE(2, opens);
      EXPECT_EQ(1, code) << os.console;
      EXPECT_TRUE(Has(os.console, "Pomijam " + changed.path + c.shown))
          << os.console;
      EXPECT_EQ(changed.original, os.files[changed.path].data);
      EXPECT_EQ(0u, os.files.count(office.BackupOf(changed)));
      if (dryRun) {
        EXPECT_TRUE(os.programCalls.empty());
        EXPECT_TRUE(Has(os.console,
                        "Plik\xA2w do naprawy:                  2\r\n"
                        "Plik\xA2w pomini\xA9tych:                 1\r\n"))
            << os.console;
        continue;
      }
      EXPECT_EQ(2u, os.programCalls.size());
      EXPECT_EQ(office.ledgers[0].repaired,
                os.files[office.ledgers[0].path].data);
      EXPECT_EQ(office.ledgers[2].repaired,
                os.files[office.ledgers[2].path].data);
      const std::vector<Json> lines =
          JournalLines(os.files[office.JournalPath()].data);
      EXPECT_EQ((std::vector<std::string>{"passed_over"}),
                StepsOf(lines, changed.path));
      for (const Json& line : lines) {
        if (line.value("step", "") == "passed_over") {
          EXPECT_EQ(c.reason, line["reason"]) << line.dump();
        }
      }
    }
  }
}

// A file the plan refuses for its place is refused for that, whatever the
// look at it would have found: here a tree within the backup, every file
// of it read-only as well.
TEST(PlanChecks, AFileRefusedForItsPlaceIsRefusedForThatFirst) {
  Office office = SmallOffice(1);
  office.tree = Under(office.backup, {"biuro"});
  office.ledgers.clear();
  office.Add("a", "2008K880.6", 3, 0, 7);
  FakePlatform os;
  office.Put(os);
  office.PlayPerstam(os);
  os.files[office.ledgers[0].path].readOnly = true;
  EXPECT_EQ(1, Kprnapraw(os, {"--backup=" + office.backup, "--dry-run",
                              "--json", office.tree}))
      << os.console;
  const Json doc = Json::parse(os.console);
  ASSERT_EQ(1u, doc["plan"].size()) << os.console;
  EXPECT_EQ("refuse", doc["plan"][0]["action"]);
  EXPECT_EQ("in_backup", doc["plan"][0]["reason"]);
}

// The plan's look at each file is made on the survey's readers, beside
// the rest of the reading, not one file after another at each file's turn
// on the thread that tells the plan: every open of a ledger before
// anything is made comes from a reader, two for each file (the survey's
// read, the look), and so does the one question of the room it takes,
// which the room for the copies is summed from.
TEST(PlanChecks, AreMadeOnTheSurveysReaders) {
  for (bool dryRun : {false, true}) {
    SCOPED_TRACE(dryRun ? "a dry run" : "a repair");
    Office office = SmallOffice();
    FakePlatform os;
    office.Put(os);
    office.PlayPerstam(os);
    const std::thread::id caller = std::this_thread::get_id();
    bool planning = true;
    std::vector<int> opens(office.ledgers.size());
    std::vector<int> taken(office.ledgers.size());
    int onCaller = 0;
    os.beforeCall = [&](int, const std::string& what,
                        const std::string& file) {
      // The backup's directory is made once the plan is agreed to.
      if (what == "mkdir") planning = false;
      if (!planning || (what != "open" && what != "taken")) return;
      for (size_t i = 0; i < office.ledgers.size(); ++i) {
        if (file != office.ledgers[i].path) continue;
        ++(what == "open" ? opens : taken)[i];
        onCaller += std::this_thread::get_id() == caller;
      }
    };
    int code = Kprnapraw(os, {"--backup=" + office.backup,
                              dryRun ? "--dry-run" : "--yes", office.tree});
    os.beforeCall = nullptr;
    EXPECT_EQ(dryRun ? 1 : 0, code) << os.console;
    EXPECT_EQ(std::vector<int>(office.ledgers.size(), 2), opens);
    EXPECT_EQ(std::vector<int>(office.ledgers.size(), 1), taken);
    EXPECT_EQ(0, onCaller);
  }
}

// The full path of a file, as the journal names it, from its tree named
// in every form: relative or whole, with a separator at its end or "."
// and ".." in it, the current directory itself, a file named alone; on
// Windows, a drive's letter and either separator.
TEST(PlanChecks, AFilesFullPathIsItsTreesJoinedWithTheWalk) {
  const struct {
    const char* tree;     // as given
    const char* walked;   // the file's path as the walk makes it
    const char* here;     // the current directory
    const char* full;     // the journal's
  } cases[] = {
      {"biuro", "biuro/a/2008K880.6", "/home/kpr",
       "/home/kpr/biuro/a/2008K880.6"},
      {"biuro/", "biuro/a/2008K880.6", "/home/kpr",
       "/home/kpr/biuro/a/2008K880.6"},
      {"biuro//", "biuro//a/2008K880.6", "/home/kpr",
       "/home/kpr/biuro/a/2008K880.6"},
      {"./biuro", "./biuro/a/2008K880.6", "/home/kpr",
       "/home/kpr/biuro/a/2008K880.6"},
      {".", "./a/2008K880.6", "/home/kpr/biuro",
       "/home/kpr/biuro/a/2008K880.6"},
      {"/home/kpr/biuro/", "/home/kpr/biuro/a/2008K880.6", "/tmp",
       "/home/kpr/biuro/a/2008K880.6"},
      {"/home/../home/kpr/biuro", "/home/../home/kpr/biuro/a/2008K880.6",
       "/tmp", "/home/kpr/biuro/a/2008K880.6"},
      {"../biuro", "../biuro/a/2008K880.6", "/home/kpr/kopie",
       "/home/kpr/biuro/a/2008K880.6"},
      {"biuro/a/2008K880.6", "biuro/a/2008K880.6", "/home/kpr",
       "/home/kpr/biuro/a/2008K880.6"},
      {"./a/2008K880.6", "./a/2008K880.6", "/home/kpr/biuro",
       "/home/kpr/biuro/a/2008K880.6"},
#ifdef _WIN32
      // Written as they are, "/" and "\\" alike.
      {"C:/home/kpr/biuro/", "C:/home/kpr/biuro/a\\2008K880.6", "/tmp",
       "C:\\home\\kpr\\biuro\\a\\2008K880.6"},
      {"C:\\home\\kpr\\biuro", "C:\\home\\kpr\\biuro\\a\\2008K880.6", "/tmp",
       "C:\\home\\kpr\\biuro\\a\\2008K880.6"},
      {"C:", "C:a\\2008K880.6", "/tmp", "C:\\a\\2008K880.6"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tree);
    Office office;
    FakePlatform os;
    office.Put(os);
    office.PlayPerstam(os);
    os.currentDirectory = Native(c.here);
    // The backup's place, which no ledger's name shows here.
    os.files[office.home].isDirectory = true;
    // The fake names a file as it is opened: the ledger lies under the
    // name the walk makes.
    // A tree named with a drive is taken as written.
    const bool drive = std::string(c.tree).find(':') != std::string::npos;
    const std::string walked = drive ? c.walked : Native(c.walked);
    const std::string original = RandomLedger(3, 0, 11);
    os.files[walked].data = original;
    const std::string tree = drive ? c.tree : Native(c.tree);
    ASSERT_EQ(0, Kprnapraw(os, {"--backup=" + office.backup, "--yes", tree}))
        << os.console;
    EXPECT_EQ(Restamped(original, 6, 2008), os.files[walked].data);
    std::vector<std::string> planned;
    for (const Json& line : JournalLines(os.files[office.JournalPath()].data))
      if (line.value("step", "") == "planned") planned.push_back(line["path"]);
    EXPECT_EQ(std::vector<std::string>{drive ? c.full : Native(c.full)},
              planned);
  }
}

}  // namespace
