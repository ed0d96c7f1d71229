// Where a file could be left half re-stamped or an undo could go wrong: a
// perstam that wrote before it found the file locked, a put-back whose own
// write fails, a backup another program holds, one file reached through two
// trees, and an undo after an undo that was stopped half-way. Each run goes
// through kprnapraw's entry on the fake platform, with perstam played by the
// test.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "repair/test_office.h"
#include "tests/test_kprnapraw.h"

namespace {

using Json = nlohmann::json;

bool Has(const std::string& console, const std::string& text) {
  return console.find(text) != std::string::npos;
}

size_t Count(const std::string& console, const std::string& text) {
  size_t n = 0;
  for (size_t at = console.find(text); at != std::string::npos;
       at = console.find(text, at + text.size()))
    ++n;
  return n;
}

std::vector<std::string> Steps(FakePlatform& os, const Office& office,
                               const std::string& path) {
  return StepsOf(JournalLines(os.files[office.JournalPath()].data), path);
}

const std::string kStoppedLine =
    "Napraw\xA9 przerwano; pozosta\x88ych plik\xA2w nie ruszano.\r\n";

// perstam re-stamps the first entry, then finds the file locked after all:
// its last words are those of a file it never opened, yet the file is half
// re-stamped. It is put back and the run stops, as for any failed perstam.
TEST(RepairRecovery, APerstamThatWroteBeforeItsLockReportIsPutBack) {
  Office office = SmallOffice();
  const OfficeLedger& half = office.ledgers[1];
  office.plays[half.path] = Play::LockedMidway;
  FakePlatform os;
  office.Put(os);
  office.PlayPerstam(os);
  ASSERT_EQ(2, Repair(os, office)) << os.console;
  EXPECT_EQ(office.ledgers[0].repaired, os.files[office.ledgers[0].path].data);
  EXPECT_EQ(half.original, os.files[half.path].data);
  std::string wrong;
  const std::string beside = EndedBeside(os, office, 2, &wrong);
  EXPECT_EQ("", wrong);
  EXPECT_TRUE(Has(os.console, "PERSTAM napisa\x88: I/O error 32.\r\n"))
      << os.console;
  EXPECT_TRUE(Has(os.console, "Przywr\xA2" "cono plik z kopii: " + half.path +
                                  "\r\n" + beside + kStoppedLine))
      << os.console;
  EXPECT_FALSE(Has(os.console, "Pomijam ")) << os.console;
  EXPECT_EQ((std::vector<std::string>{"planned", "backed_up", "failed",
                                      "restored"}),
            Steps(os, office, half.path));
  // The undo puts the first file back and leaves this one as it is.
  ASSERT_EQ(0, Undo(os, office)) << os.console;
  for (const OfficeLedger& ledger : office.ledgers)
    EXPECT_EQ(ledger.original, os.files[ledger.path].data) << ledger.path;
}

// perstam fails half-way, and the put-back's own write fails too: the
// journal must not say the file was put back, the message names the backup
// that stays, and a later undo brings the original back.
TEST(RepairRecovery, APutBackThatFailsIsNotRecordedAsDone) {
  Office office = SmallOffice();
  const OfficeLedger& bad = office.ledgers[1];
  office.plays[bad.path] = Play::FailMidway;
  FakePlatform os;
  office.Put(os);
  office.PlayPerstam(os);
  // perstam's own writes are played on the fake's files directly: the only
  // write through the platform to the ledger is the put-back's.
  os.failCalls.insert({"write", bad.path});
  os.faultCode = 112;
  ASSERT_EQ(2, Repair(os, office)) << os.console;
  EXPECT_NE(bad.original, os.files[bad.path].data);
  EXPECT_EQ((std::vector<std::string>{"planned", "backed_up", "failed"}),
            Steps(os, office, bad.path));
  EXPECT_TRUE(Has(os.console, "B\x88\xA5" "d: nie mo\xBEna przywr\xA2" "ci\x86 "
                              "pliku " + bad.path + ": "))
      << os.console;
  std::string wrong;
  const std::string beside = EndedBeside(os, office, 2, &wrong);
  EXPECT_EQ("", wrong);
  EXPECT_TRUE(Has(os.console, "Kopia jest ca\x88" "a, wskazuje j\xA5 "
                              "dziennik: " + office.BackupOf(bad) + "\r\n" +
                                  beside + kStoppedLine))
      << os.console;
  EXPECT_FALSE(Has(os.console, "Przywr\xA2" "cono plik z kopii")) << os.console;
  EXPECT_EQ(bad.original, os.files[office.BackupOf(bad)].data);

  os.failCalls.clear();
  ASSERT_EQ(0, Undo(os, office)) << os.console;
  for (const OfficeLedger& ledger : office.ledgers)
    EXPECT_EQ(ledger.original, os.files[ledger.path].data) << ledger.path;
  EXPECT_TRUE(Has(os.console, "Przywr\xA2" "cono " + bad.path + "\r\n"))
      << os.console;
}

// A sharing violation on the backup (an antivirus holding the new copy) is
// no lock on the ledger: it is a backup that failed, exit 2, not a file
// refused with exit 1 while the run goes on.
TEST(RepairRecovery, ABackupHeldByAnotherProgramIsABackupFailure) {
  for (const char* what : {"create", "read"}) {
    SCOPED_TRACE(what);
    Office office = SmallOffice();
    const OfficeLedger& held = office.ledgers[1];
    FakePlatform os;
    office.Put(os);
    office.PlayPerstam(os);
    // "create" makes the copy; the first "read" of it is its read-back,
    // through the handle it was made with.
    os.failCalls.insert({what, office.BackupOf(held)});
    os.faultCode = 32;
    EXPECT_EQ(2, Repair(os, office)) << os.console;
    EXPECT_EQ(office.ledgers[0].repaired,
              os.files[office.ledgers[0].path].data);
    EXPECT_EQ(held.original, os.files[held.path].data);
    std::string wrong;
    const std::string beside = EndedBeside(os, office, 2, &wrong);
    EXPECT_EQ("", wrong);
    EXPECT_EQ(beside.empty() ? 1u : 2u, os.programCalls.size());
    EXPECT_TRUE(Has(os.console, "B\x88\xA5" "d: nie mo\xBEna skopiowa\x86 "
                                "pliku " + held.path + " do " +
                                    office.BackupOf(held) + ": "))
        << os.console;
    EXPECT_TRUE(Has(os.console, "Plik jest taki, jak by\x88: " + held.path +
                                    "\r\n" + beside + kStoppedLine))
        << os.console;
    EXPECT_FALSE(Has(os.console, "Pomijam ")) << os.console;
    std::vector<Json> lines = JournalLines(os.files[office.JournalPath()].data);
    EXPECT_EQ((std::vector<std::string>{"planned", "failed"}),
              StepsOf(lines, held.path));
    for (const Json& line : lines)
      if (line.value("step", "") == "failed") {
        EXPECT_EQ("backup", line["what"]);
        EXPECT_EQ(32, line["code"]);
      }
  }
}

// `biuro biuro/a`: the file under a is planned twice, backed up and
// repaired through the first tree, then backed up again, already repaired,
// through the second. The undo, and its dry run before it, put back the
// first backup only, and tell of the file once: the second backup is no
// copy of the file as it was, and the file is no longer as it was left
// once the first is put back.
TEST(RepairRecovery, AFileReachedThroughTwoTreesIsUndoneToItsFirstBackup) {
  Office office = SmallOffice(2);
  const OfficeLedger& twice = office.ledgers[0];
  const std::string inner = Under(office.tree, {"a"});
  FakePlatform os;
  office.Put(os);
  office.PlayPerstam(os);
  ASSERT_EQ(0, Kprnapraw(os, {"--backup=" + office.backup, "--yes",
                              office.tree, inner}))
      << os.console;
  for (const OfficeLedger& ledger : office.ledgers)
    EXPECT_EQ(ledger.repaired, os.files[ledger.path].data) << ledger.path;
  // Both backups are in the run: the first of the file as it was, the
  // second of it repaired.
  EXPECT_EQ(twice.original, os.files[office.BackupOf(twice)].data);
  EXPECT_EQ(twice.repaired,
            os.files[Under(office.RunDirectory(), {"a", "2008K880.6"})].data);
  EXPECT_EQ((std::vector<std::string>{"planned", "planned", "backed_up",
                                      "restamped", "checked", "backed_up",
                                      "restamped", "checked"}),
            Steps(os, office, twice.path));

  ASSERT_EQ(0, Kprnapraw(os, {"--undo=" + office.JournalPath(), "--dry-run"}))
      << os.console;
  for (const OfficeLedger& ledger : office.ledgers)
    EXPECT_EQ(ledger.repaired, os.files[ledger.path].data) << ledger.path;
  EXPECT_EQ(1u, Count(os.console, "Do przywr\xA2" "cenia: " + twice.path +
                                      "\r\n"))
      << os.console;
  EXPECT_FALSE(Has(os.console, "Pomijam ")) << os.console;

  ASSERT_EQ(0, Undo(os, office)) << os.console;
  for (const OfficeLedger& ledger : office.ledgers)
    EXPECT_EQ(ledger.original, os.files[ledger.path].data) << ledger.path;
  EXPECT_EQ(1u, Count(os.console, twice.path)) << os.console;
  EXPECT_TRUE(Has(os.console, "Przywr\xA2" "cono " + twice.path + "\r\n"))
      << os.console;
  std::vector<std::string> steps = Steps(os, office, twice.path);
  ASSERT_LE(2u, steps.size());
  EXPECT_EQ((std::vector<std::string>{"undoing", "undone"}),
            std::vector<std::string>(steps.end() - 2, steps.end()));
  EXPECT_EQ(1, std::count(steps.begin(), steps.end(), "undone"));
}

// An undo stopped after its `undoing` line with the file half put back
// (its write cut short, then failing), and a second undo: the file differs
// from both its backup and what the run checked, in the dates alone, and
// the second undo finishes the put-back.
TEST(RepairRecovery, AnUndoAfterAnUndoStoppedHalfWayFinishesThePutBack) {
  Office office = SmallOffice(2);
  const OfficeLedger& half = office.ledgers[0];
  FakePlatform os;
  office.Put(os);
  office.PlayPerstam(os);
  ASSERT_EQ(0, Repair(os, office)) << os.console;

  os.failCalls.insert({"write", half.path});
  os.faultKind = FaultKind::ShortError;
  os.faultCode = 1117;
  ASSERT_EQ(2, Undo(os, office)) << os.console;
  const std::string left = os.files[half.path].data;
  ASSERT_NE(half.original, left);
  ASSERT_NE(half.repaired, left);
  ASSERT_EQ(half.original.substr(0, 400), left.substr(0, 400));
  EXPECT_EQ((std::vector<std::string>{"planned", "backed_up", "restamped",
                                      "checked", "undoing"}),
            Steps(os, office, half.path));
  // The undo stopped at that file: the next one, if it was under way
  // beside it, was put back whole, and else not begun.
  const OfficeLedger& next = office.ledgers[1];
  std::vector<std::string> nextSteps = Steps(os, office, next.path);
  bool putBack = nextSteps.back() == "undone";
  EXPECT_EQ(putBack ? next.original : next.repaired,
            os.files[next.path].data);
  EXPECT_EQ("checked",
            nextSteps[nextSteps.size() - 1 - (putBack ? 2 : 0)]);

  os.failCalls.clear();
  os.faultKind = FaultKind::Error;
  ASSERT_EQ(0, Undo(os, office)) << os.console;
  for (const OfficeLedger& ledger : office.ledgers)
    EXPECT_EQ(ledger.original, os.files[ledger.path].data) << ledger.path;
  EXPECT_TRUE(Has(os.console, "Przywr\xA2" "cono " + half.path + "\r\n"))
      << os.console;
  EXPECT_EQ((std::vector<std::string>{"planned", "backed_up", "restamped",
                                      "checked", "undoing", "undoing",
                                      "undone"}),
            Steps(os, office, half.path));
}

// A full disk on the journal's line of an undo: the undo stops, and the next
// undo (and the verify) trusts the journal and finishes.
TEST(RepairRecovery, AnUndoThatMetAFullDiskLeavesAJournalTheNextOneTrusts) {
  Office office = SmallOffice(2);
  FakePlatform os;
  office.Put(os);
  office.PlayPerstam(os);
  ASSERT_EQ(0, Repair(os, office)) << os.console;
  const std::string journal = office.JournalPath();
  const std::string whole = os.files[journal].data;
  os.failCalls.insert({"write", journal});
  os.faultKind = FaultKind::ShortError;
  os.faultCode = 112;
  os.shortBytes = 2;
  EXPECT_EQ(2, Undo(os, office)) << os.console;
  EXPECT_EQ(whole, os.files[journal].data);
  os.failCalls.clear();
  EXPECT_EQ(0, Kprnapraw(os, {"--verify=" + journal})) << os.console;
  EXPECT_FALSE(Has(os.console, "uszkodzone")) << os.console;
  ASSERT_EQ(0, Undo(os, office)) << os.console;
  EXPECT_FALSE(Has(os.console, "uszkodzone")) << os.console;
  for (const OfficeLedger& ledger : office.ledgers)
    EXPECT_EQ(ledger.original, os.files[ledger.path].data) << ledger.path;
}

}  // namespace
