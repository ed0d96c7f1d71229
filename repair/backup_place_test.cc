// Where a repair may put its copies, one run at a time, and whether they
// fit: the backup directory's look, its missing parent, the locks another
// run holds, and the room, each through the fake platform.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "repair/test_office.h"
#include "tests/test_kprnapraw.h"

namespace {

// Nothing of the office was touched and nothing was made: no backup,
// journal, lock or perstam.
void ExpectUntouched(FakePlatform& os, const Office& office) {
  for (const OfficeLedger& ledger : office.ledgers)
    EXPECT_EQ(ledger.original, os.files[ledger.path].data);
  // callLog and callFiles run in step, index for index, so a write can be forgiven by the file it
  // went to. Only writes get this exception: a directory made, a file created or a program run
  // fails the check whatever name it bears.
  const std::string lockFile = Under(office.backup, {"kprnapraw.lock"});
  for (size_t i = 0; i < os.callLog.size(); ++i) {
    // The run's own words in its lock, if it took one.
    if (os.callFiles[i] != lockFile) {
      EXPECT_NE("write", os.callLog[i]);
    }
    EXPECT_NE("mkdir", os.callLog[i]);
    EXPECT_NE("create", os.callLog[i]);
    EXPECT_NE("run", os.callLog[i]);
  }
  EXPECT_TRUE(os.programCalls.empty());
}

// The literal is cut before "d" because a hex escape takes in every hex digit that follows:
// "\xA5d" would be read as one character. The expected texts below are split for the same reason.
const char kError[] =
    "B\x88\xA5"
    "d: ";

// A path written with "/", as the fake names it on this system.
std::string Native(std::string path) {
  for (char& c : path)
    if (c == '/') c = kPathSeparator;
  return path;
}

TEST(RepairBackupDirectory, OneOthersCouldWriteInIsRefusedBeforeAnything) {
  struct Case {
    const char* what;
    DirectoryLook look;
    const char* why;  // after "Błąd: katalog kopii <path>"
  };
  // The flags in order, as the cases bear out: a link, a directory, owned by root or the running
  // user, writable by others, sticky. The link has its directory flag off as well, so its message
  // also shows that the link is judged before the kind.
  DirectoryLook link{true, false, true, false, false};
  DirectoryLook file{false, false, true, false, false};
  DirectoryLook another{false, true, false, false, false};
  DirectoryLook groupWrites{false, true, true, true, false};
  const Case cases[] = {
      {"a link", link,
       " jest dowi\xA5zaniem: kopie trafi\x88yby tam, dok\xA5"
       "d ono "
       "prowadzi; trzeba poda\x86 sam katalog.\r\n"},
      {"a file", file, " nie jest katalogiem.\r\n"},
      {"another's", another,
       " nie nale\xBEy do administratora (root) ani do u\xBEytkownika, "
       "kt\xA2ry uruchomi\x88 program: jego w\x88"
       "a\x98"
       "ciciel m\xA2g\x88"
       "by podmieni\x86 kopie i dziennik.\r\n"},
      {"group or others write, no sticky bit", groupWrites,
       " mog\xA5 zapisywa\x86 inni (grupa albo wszyscy, bez bitu sticky): "
       "ka\xBE"
       "dy z nich m\xA2g\x88"
       "by podmieni\x86 kopie i dziennik."
       "\r\n"},
  };
  for (const Case& c : cases) {
    // A dry run must be refused with the same words and exit code, or it would promise a repair
    // that the real run then turns down.
    for (bool dryRun : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (dryRun ? ", dry run" : ""));
      Office office = SmallOffice(2);
      FakePlatform os;
      office.Put(os);
      office.PlayPerstam(os);
      os.directoryLooks[office.backup] = c.look;
      std::vector<std::string> arguments = {"--backup=" + office.backup,
                                            "--yes", office.tree};
      if (dryRun) arguments.insert(arguments.begin() + 1, "--dry-run");
      EXPECT_EQ(2, Kprnapraw(os, arguments));
      // The whole console is compared, not a part of it, so the refusal must be the only thing
      // said.
      EXPECT_EQ(
          std::string(kError) + Native("katalog kopii /home/kpr/kopie") + c.why,
          os.console);
      ExpectUntouched(os, office);
      // ExpectUntouched lets a write to the lock file pass, so a lock left behind needs a check of
      // its own.
      EXPECT_TRUE(os.fileLocks.empty());
    }
  }
}

TEST(RepairBackupDirectory, OneInADirectoryOthersCouldSwapItInIsRefused) {
  // Whoever may rename names in a directory above the backup directory
  // could put another in its place: the same words as for the backup
  // directory itself, for the directory above it, whether the backup
  // directory is there yet or still to be made.
  struct Case {
    const char* what;
    const char* above;  // written with "/"
    NameGuard guard;
    const char* shown;  // the directory above, as said
    const char* why;
  };
  const Case cases[] = {
      {"its parent others write in", "/home/kpr", NameGuard::OthersWrite,
       ": w katalogu nad nim, /home/kpr,",
       " mog\xA5 zapisywa\x86 inni (grupa albo wszyscy, bez bitu sticky): "
       "ka\xBE"
       "dy z nich m\xA2g\x88"
       "by podmieni\x86 kopie i dziennik.\r\n"},
      {"a directory higher up another's", "/home", NameGuard::Owner,
       ": katalog nad nim, /home,",
       " nie nale\xBEy do administratora (root) ani do u\xBEytkownika, "
       "kt\xA2ry uruchomi\x88 program: jego w\x88"
       "a\x98"
       "ciciel m\xA2g\x88"
       "by podmieni\x86 kopie i dziennik.\r\n"},
      {"its parent a link now", "/home/kpr", NameGuard::Link,
       ": katalog nad nim, /home/kpr,",
       " jest dowi\xA5zaniem: kopie trafi\x88yby tam, dok\xA5"
       "d ono prowadzi.\r\n"},
  };
  for (const Case& c : cases) {
    for (bool exists : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (exists ? "" : ", to be made"));
      Office office = SmallOffice(2);
      FakePlatform os;
      office.Put(os);
      office.PlayPerstam(os);
      if (exists) os.files[office.backup].isDirectory = true;
      os.guards[Native(c.above)] = c.guard;
      EXPECT_EQ(2, Repair(os, office));
      EXPECT_EQ(std::string(kError) +
                    Native(std::string("katalog kopii /home/kpr/kopie") +
                           c.shown) +
                    c.why,
                os.console);
      ExpectUntouched(os, office);
      EXPECT_TRUE(os.fileLocks.empty());
      EXPECT_EQ(exists, os.files.count(office.backup) == 1);
    }
  }
}

// The two looks pass for different reasons: the first is open to others but sticky, the second is
// closed to others and needs no sticky bit. The first differs from the refused group-writable case
// in the sticky flag alone.
TEST(RepairBackupDirectory, TheStickyBitOrOwnRightsMakeItSafe) {
  // /tmp's way: others write in it, but none may remove or rename what is
  // not theirs.
  const DirectoryLook safe[] = {{false, true, true, true, true},
                                {false, true, true, false, false}};
  for (const DirectoryLook& look : safe) {
    SCOPED_TRACE(look.sticky ? "sticky" : "own");
    Office office = SmallOffice(2);
    FakePlatform os;
    office.Put(os);
    office.PlayPerstam(os);
    // Something already lies under the backup path, so a directory that is not empty must be
    // accepted too.
    os.files[Under(office.backup, {"stare"})].isDirectory = true;
    os.directoryLooks[office.backup] = look;
    EXPECT_EQ(0, Repair(os, office)) << os.console;
    for (const OfficeLedger& ledger : office.ledgers)
      EXPECT_EQ(ledger.repaired, os.files[ledger.path].data);
  }
}

TEST(RepairBackupDirectory, AMissingOneIsMadeButNeverItsParent) {
  // Its parent there: made, and only once the plan is agreed to.
  Office office = SmallOffice(1);
  FakePlatform os;
  office.Put(os);
  office.PlayPerstam(os);
  ASSERT_EQ(0, Repair(os, office)) << os.console;
  EXPECT_TRUE(os.files[office.backup].isDirectory);
  // The new directory's name is kept in its parent, so it is the parent that must be flushed for
  // the name to outlast a power cut.
  EXPECT_TRUE(os.flushedDirectories.count(office.home));
  EXPECT_EQ(office.ledgers[0].repaired, os.files[office.ledgers[0].path].data);

  // Its parent missing (a typo, a disk not mounted): nothing is made.
  for (bool dryRun : {false, true}) {
    SCOPED_TRACE(dryRun ? "dry run" : "run");
    FakePlatform other;
    office.Put(other);
    office.PlayPerstam(other);
    // Neither "dysk" nor "kopie" exists, so the look at the full path reports a missing path
    // rather than a missing file, which is what tells this case from the one above.
    std::string backup = Under(office.home, {"dysk", "kopie"});
    std::vector<std::string> arguments = {"--backup=" + backup, "--yes",
                                          office.tree};
    if (dryRun) arguments.insert(arguments.begin() + 1, "--dry-run");
    EXPECT_EQ(2, Kprnapraw(other, arguments));
    EXPECT_EQ(std::string(kError) +
                  Native("katalog kopii /home/kpr/dysk/kopie") +
                  " nie ma gdzie "
                  "utworzy\x86: brak katalogu nad nim (liter\xA2wka? "
                  "niepod\x88\xA5"
                  "czony dysk?). Nic nie utworzono.\r\n",
              other.console);
    ExpectUntouched(other, office);
    // Asked with count, since indexing the map would itself add the name.
    EXPECT_FALSE(other.files.count(Under(office.home, {"dysk"})));
  }
}

TEST(RepairLock, ASecondRunOnAnOverlappingTreeIsRefusedAtOnce) {
  Office office = SmallOffice(2);
  const std::string lockFile = Under(office.backup, {"kprnapraw.lock"});
  struct Case {
    const char* what;
    std::string tree;                  // the second run's
    // True is an exclusive hold, false a shared one. Shared holds go together; an exclusive one
    // goes with no other.
    std::map<std::string, bool> held;  // directories the first run holds
    bool backupHeld;
    std::string shown;
  };
  const std::string busyTree =
      " jest w pracy innej naprawy albo cofni\xA9"
      "cia (kprnapraw). "
      "Spr\xA2"
      "buj, gdy si\xA9 sko\xE4"
      "czy.\r\n";
  // The first run on "biuro" holds it, and the directories above shared.
  std::map<std::string, bool> onTree = {{Native("/"), false},
                                        {Native("/home"), false},
                                        {Native("/home/kpr"), false},
                                        {office.tree, true}};
  // The first run is now on "biuro/a", so it holds "biuro" only shared. A second run on "biuro"
  // wants it exclusively and fails there; one on "biuro/a" against onTree fails on "biuro" too,
  // wanting it shared while it is held exclusively. Hence all three tree cases name the same
  // directory.
  std::map<std::string, bool> onSubtree = onTree;
  onSubtree[office.tree] = false;
  onSubtree[Under(office.tree, {"a"})] = true;
  const Case cases[] = {
      {"the same backup directory",
       office.tree,
       {},
       true,
       std::string(kError) + Native("katalog kopii /home/kpr/kopie") +
           " jest zaj\xA9ty przez inne "
           "uruchomienie kprnapraw (proces 977 od 2008-06-15 12:00:01). "
           "Spr\xA2"
           "buj, gdy si\xA9 sko\xE4"
           "czy.\r\n"},
      {"a tree within the one held", Under(office.tree, {"a"}), onTree, false,
       std::string(kError) + Native("katalog /home/kpr/biuro") + busyTree},
      {"a tree holding the one held", office.tree, onSubtree, false,
       std::string(kError) + Native("katalog /home/kpr/biuro") + busyTree},
      {"the same tree", office.tree, onTree, false,
       std::string(kError) + Native("katalog /home/kpr/biuro") + busyTree},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakePlatform os;
    office.Put(os);
    office.PlayPerstam(os);
    // The holder's words are padded to a line of 64 bytes: 26 characters, 37 spaces and the line
    // end. They are there in every case, held or not: the tree cases must still be refused for the
    // tree, as words left in an unlocked file mean nothing.
    os.files[lockFile].data =
        std::string("977 od 2008-06-15 12:00:01") + std::string(37, ' ') + "\n";
    if (c.backupHeld) os.foreignFileLocks.insert(lockFile);
    os.foreignDirectoryLocks = c.held;
    EXPECT_EQ(2, Kprnapraw(os, {"--backup=" + office.backup, "--yes", c.tree}));
    // Only the end of the console is compared, as other output may come before it. The size is
    // checked first because the subtraction is unsigned and would wrap on a shorter console.
    EXPECT_TRUE(os.console.size() >= c.shown.size() &&
                os.console.compare(os.console.size() - c.shown.size(),
                                   c.shown.size(), c.shown) == 0)
        << os.console;
    ExpectUntouched(os, office);
    EXPECT_EQ(0, os.openFiles);
  }
}

TEST(RepairLock, TreesSideBySideDoNotCollideAndLocksGoWithTheRun) {
  Office office = SmallOffice(2);
  FakePlatform os;
  office.Put(os);
  office.PlayPerstam(os);
  // Another run on client "b" alone, with a backup directory of its own.
  os.foreignDirectoryLocks = {{Native("/"), false},
                              {Native("/home"), false},
                              {Native("/home/kpr"), false},
                              {office.tree, false},
                              {Under(office.tree, {"b"}), true}};
  std::map<std::string, bool> seen;
  // The locks are gone once the run has ended, so they are copied at its exit, while still held.
  os.onExit = [&] { seen = os.directoryLocks; };
  std::string a = Under(office.tree, {"a"});
  ASSERT_EQ(0, Kprnapraw(os, {"--backup=" + office.backup, "--yes", a}))
      << os.console;
  EXPECT_EQ(office.ledgers[0].repaired, os.files[office.ledgers[0].path].data);
  EXPECT_EQ(office.ledgers[1].original, os.files[office.ledgers[1].path].data);
  // Held to the end: the tree exclusively, every directory above shared.
  EXPECT_EQ((std::map<std::string, bool>{{Native("/"), false},
                                         {Native("/home"), false},
                                         {Native("/home/kpr"), false},
                                         {office.tree, false},
                                         {a, true}}),
            seen);
  // The holder's words, for a run refused meanwhile.
  EXPECT_EQ(
      std::string("4242 od 2008-06-15 12:34:56") + std::string(36, ' ') + "\n",
      os.files[Under(office.backup, {"kprnapraw.lock"})].data);
  // Ended, the run holds nothing: the next one goes ahead.
  EXPECT_TRUE(os.directoryLocks.empty());
  EXPECT_TRUE(os.fileLocks.empty());
  office.ledgers.resize(1);
  // The next run takes all of "biuro" exclusively, which the other run's shared hold on it would
  // prevent; that run has to end first.
  os.foreignDirectoryLocks.clear();
  EXPECT_EQ(0, Repair(os, office)) << os.console;
}

TEST(RepairLock, AnUndoTakesTheBackupDirectorysLock) {
  Office office = SmallOffice(1);
  FakePlatform os;
  office.Put(os);
  office.PlayPerstam(os);
  ASSERT_EQ(0, Repair(os, office)) << os.console;
  const std::string lockFile = Under(office.backup, {"kprnapraw.lock"});
  // The lock file is the one the repair left, so the refusal below names process 4242, the
  // repair's own words, though another run is now taken to hold it.
  os.foreignFileLocks.insert(lockFile);
  EXPECT_EQ(2, Kprnapraw(os, {"--undo=" + office.JournalPath()}));
  EXPECT_TRUE(os.console.find(Native("katalog kopii /home/kpr/kopie") +
                              " jest zaj\xA9ty "
                              "przez inne uruchomienie kprnapraw (proces "
                              "4242 od 2008-06-15 12:34:56).") !=
              std::string::npos)
      << os.console;
  // The refused undo must leave the ledger repaired and the journal usable, for the same command
  // succeeds once the lock is free.
  EXPECT_EQ(office.ledgers[0].repaired, os.files[office.ledgers[0].path].data);
  os.foreignFileLocks.clear();
  EXPECT_EQ(0, Kprnapraw(os, {"--undo=" + office.JournalPath()})) << os.console;
  EXPECT_EQ(office.ledgers[0].original, os.files[office.ledgers[0].path].data);
}

// An undo of a run that still goes (its journal held open for writing,
// its backup directory locked) says the run is busy, naming its process,
// not that the journal is held by another program; a journal held with
// no run of ours behind it is still told as held.
TEST(RepairLock, AnUndoWhileItsRunStillGoesSaysTheRunIsBusy) {
  for (bool json : {false, true}) {
    SCOPED_TRACE(json ? "--json" : "on the console");
    Office office = SmallOffice(1);
    FakePlatform os;
    office.Put(os);
    office.PlayPerstam(os);
    ASSERT_EQ(0, Repair(os, office)) << os.console;
    os.foreignLocks[office.JournalPath()] = FakePlatform::Lock::Exclusive;
    os.foreignFileLocks.insert(Under(office.backup, {"kprnapraw.lock"}));
    std::vector<std::string> arguments = {"--undo=" + office.JournalPath()};
    if (json) arguments.push_back("--json");
    EXPECT_EQ(2, Kprnapraw(os, arguments)) << os.console;
    EXPECT_EQ(office.ledgers[0].repaired,
              os.files[office.ledgers[0].path].data);
    if (json) {
      nlohmann::json doc = nlohmann::json::parse(os.console);
      EXPECT_EQ("backup_busy", doc["error"]["what"]) << os.console;
      continue;
    }
    EXPECT_EQ(std::string(kError) + Native("katalog kopii /home/kpr/kopie") +
                  " jest zaj\xA9ty przez inne uruchomienie kprnapraw (proces "
                  "4242 od 2008-06-15 12:34:56). Spr\xA2" "buj, gdy si\xA9 "
                  "sko\xE4" "czy.\r\n",
              os.console);
  }
  Office office = SmallOffice(1);
  FakePlatform os;
  office.Put(os);
  office.PlayPerstam(os);
  ASSERT_EQ(0, Repair(os, office)) << os.console;
  os.foreignLocks[office.JournalPath()] = FakePlatform::Lock::Exclusive;
  EXPECT_EQ(2, Kprnapraw(os, {"--undo=" + office.JournalPath()}));
  EXPECT_NE(std::string::npos, os.console.find("(I/O error 32)")) << os.console;
  EXPECT_EQ(std::string::npos, os.console.find("zaj\xA9ty")) << os.console;
}

// An undo holds the run's trees as a repair does: while another run holds
// the tree, or one below it, nothing is put back.
TEST(RepairLock, AnUndoTakesItsTreesLocks) {
  Office office = SmallOffice(1);
  const std::map<std::string, bool> cases[] = {
      {{office.tree, true}},
      {{office.tree, false}, {Under(office.tree, {"a"}), true}},
  };
  for (const auto& held : cases) {
    SCOPED_TRACE(held.size());
    FakePlatform os;
    office.Put(os);
    // The tree as the system finds it: a directory (the fake finds no
    // directory that is only the names below it).
    os.files[office.tree].isDirectory = true;
    office.PlayPerstam(os);
    ASSERT_EQ(0, Repair(os, office)) << os.console;
    os.foreignDirectoryLocks = held;
    EXPECT_EQ(2, Kprnapraw(os, {"--undo=" + office.JournalPath()}));
    const std::string shown = std::string(kError) +
                              Native("katalog /home/kpr/biuro") +
                              " jest w pracy innej naprawy albo cofni\xA9"
                              "cia (kprnapraw). Spr\xA2"
                              "buj, gdy si\xA9 sko\xE4"
                              "czy.\r\n";
    EXPECT_TRUE(os.console.size() >= shown.size() &&
                os.console.compare(os.console.size() - shown.size(),
                                   shown.size(), shown) == 0)
        << os.console;
    EXPECT_EQ(office.ledgers[0].repaired,
              os.files[office.ledgers[0].path].data);
    os.foreignDirectoryLocks.clear();
    EXPECT_EQ(0, Kprnapraw(os, {"--undo=" + office.JournalPath()}))
        << os.console;
    EXPECT_EQ(office.ledgers[0].original,
              os.files[office.ledgers[0].path].data);
  }
}

// The place the running user's locks are kept in, when it is not that
// user's alone, could let anyone hold the locks of our runs: a repair and
// an undo are refused before anything, the place and why told; one the
// system cannot make or open is told with the system's words.
TEST(RepairLock, ALockPlaceNotTheUsersAloneIsRefusedBeforeAnything) {
  const std::string notOwn =
      " nie nale\xBEy tylko do u\xBEytkownika, kt\xA2ry uruchomi\x88 "
      "program (ma by\x86 jego katalogiem 0700, nie dowi\xA5zaniem): kto\x98 "
      "inny m\xA2g\x88" "by trzyma\x86 blokady napraw.\r\n";
  struct Case {
    OsCode code;
    const char* reason;  // in JSON
    std::string said;    // after "Błąd: katalog blokad /run/kprnapraw"
  };
  const Case cases[] = {
      {kOsLinkRefused, "link", notOwn},
      {kOsBadDirectory, "not_a_directory", notOwn},
      {kOsAccessDenied, "not_own", notOwn},
      {kOsWriteProtect, nullptr,
       ": system plik\xA2w tylko do odczytu.\r\n"},
  };
  for (bool undo : {false, true}) {
    for (const Case& c : cases) {
      for (bool json : {false, true}) {
        SCOPED_TRACE(testing::Message() << undo << " " << c.code << " "
                                        << json);
        Office office = SmallOffice(1);
        FakePlatform os;
        office.Put(os);
        office.PlayPerstam(os);
        if (undo) {
          ASSERT_EQ(0, Repair(os, office)) << os.console;
        }
        os.lockPlace = "/run/kprnapraw";
        os.lockPlaceCode = c.code;
        os.callLog.clear();
        os.callFiles.clear();
        std::vector<std::string> arguments =
            undo ? std::vector<std::string>{"--undo=" + office.JournalPath()}
                 : std::vector<std::string>{"--backup=" + office.backup,
                                            "--yes", office.tree};
        if (json) arguments.push_back("--json");
        EXPECT_EQ(2, Kprnapraw(os, arguments)) << os.console;
        const std::string& data = os.files[office.ledgers[0].path].data;
        EXPECT_EQ(undo ? office.ledgers[0].repaired : office.ledgers[0].original,
                  data);
        for (const std::string& call : os.callLog) {
          EXPECT_NE("mkdir", call);
          EXPECT_NE("create", call);
          EXPECT_NE("write", call);
        }
        if (json) {
          nlohmann::json error = nlohmann::json::parse(os.console)["error"];
          if (c.reason) {
            EXPECT_EQ(nlohmann::json({{"what", "lock_place_refused"},
                                      {"reason", c.reason},
                                      {"path", "/run/kprnapraw"}}),
                      error);
          } else {
            EXPECT_EQ(nlohmann::json({{"what", "lock_place"},
                                      {"reason", "read_only"},
                                      {"path", "/run/kprnapraw"}}),
                      error);
          }
          continue;
        }
        const std::string shown =
            std::string(kError) + "katalog blokad /run/kprnapraw" + c.said;
        EXPECT_TRUE(os.console.size() >= shown.size() &&
                    os.console.compare(os.console.size() - shown.size(),
                                       shown.size(), shown) == 0)
            << os.console;
      }
    }
  }
}

TEST(RepairRoom, TooLittleFreeForTheCopiesIsRefusedWithBothFigures) {
  // Two files of 3 entries and a tail (1,205 and 1,206 bytes); the second
  // mostly holes, taking 512 bytes on its disk, as its copy will.
  Office office = SmallOffice(2);
  struct Case {
    uint64_t free;
    int exitCode;
  };
  // The need is 1205 + 512 = 1717 bytes, not the 2411 of both lengths. With 1716 free it is one
  // byte short; with 1717 it fits exactly, so a need equal to the free space must pass.
  for (const Case& c : {Case{1716, 2}, Case{1717, 0}}) {
    SCOPED_TRACE(c.free);
    FakePlatform os;
    office.Put(os);
    office.PlayPerstam(os);
    os.files[office.ledgers[1].path].taken = 512;
    os.freeSpace = c.free;
    EXPECT_EQ(c.exitCode, Repair(os, office)) << os.console;
    if (c.exitCode == 0) continue;
    EXPECT_TRUE(
        os.console.find(std::string(kError) + "za ma\x88o miejsca na kopie w " +
                        Native("/home/kpr/kopie") +
                        ": potrzeba "
                        "1717 B, wolne: 1716 B. Nic nie zmieniono.\r\n") !=
        std::string::npos)
        << os.console;
    ExpectUntouched(os, office);
  }
}

}  // namespace
