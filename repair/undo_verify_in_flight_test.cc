// The undo and --verify with several files in flight: each file's
// put-back announced in the journal before its first write, what is told
// in the journal's order whatever order the files end in, and a Ctrl+C
// that lets the files under way end and starts no other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "repair/test_office.h"
#include "tests/test_kprnapraw.h"

namespace {

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Whether the journal's text holds the undoing line of `path`.
bool Announced(const std::string& journal, const std::string& path) {
  for (const nlohmann::json& line : JournalLines(journal))
    if (line.is_object() && line.value("step", "") == "undoing" &&
        line.value("path", "") == path)
      return true;
  return false;
}

// The first file the slowest: files that start together end in another
// order than the journal's.
unsigned FirstSlowest(const Office& office, const std::string& file) {
  return file.rfind(office.ledgers[0].path, 0) == 0 ? 20000 : 0;
}

TEST(RepairUndoInFlight, SeveralAtOnceToldInTheJournalsOrder) {
  Office office = SmallOffice();
  FakePlatform os;
  office.Put(os);
  office.PlayPerstam(os);
  ASSERT_EQ(0, Repair(os, office)) << os.console;
  const std::string journal = office.JournalPath();
  std::vector<std::string> unannounced;
  os.beforeCall = [&](int, const std::string& what, const std::string& file) {
    for (const OfficeLedger& ledger : office.ledgers) {
      if (file != ledger.path) continue;
      // The first ledger opened waits for another file's call beside it.
      if (what == "open") os.awaitCompany = "open";
      if (what == "write" && !Announced(os.files[journal].data, ledger.path))
        unannounced.push_back(ledger.path);
    }
  };
  os.delay = [&](const std::string&, const std::string& file) {
    return FirstSlowest(office, file);
  };
  os.maxInFlight = 0;
  ASSERT_EQ(0, Undo(os, office)) << os.console;
  EXPECT_LT(1, os.maxInFlight);
  EXPECT_EQ("Przywr\xA2" "cono " + office.ledgers[0].path + "\r\n" +
            "Przywr\xA2" "cono " + office.ledgers[1].path + "\r\n" +
            "Przywr\xA2" "cono " + office.ledgers[2].path + "\r\n" +
            "\r\n"
            "Plik\xA2w przywr\xA2" "conych:               3\r\n"
            "Plik\xA2w pomini\xA9tych:                 0\r\n",
            os.console);
  EXPECT_TRUE(unannounced.empty()) << unannounced.front();
  std::vector<nlohmann::json> lines = JournalLines(os.files[journal].data);
  for (const OfficeLedger& ledger : office.ledgers) {
    EXPECT_EQ(ledger.original, os.files[ledger.path].data) << ledger.path;
    std::vector<std::string> steps = StepsOf(lines, ledger.path);
    ASSERT_LE(2u, steps.size());
    EXPECT_EQ((std::vector<std::string>{"undoing", "undone"}),
              std::vector<std::string>(steps.end() - 2, steps.end()));
  }
}

// More files than are ever in flight, and a Ctrl+C as the first file is
// written: the files begun are put back whole, none after them is begun,
// the undo says so and ends with 130; the next undo puts back the rest.
TEST(RepairUndoInFlight, ACtrlCEndsTheFilesUnderWayAndStartsNoOther) {
  for (bool json : {false, true}) {
    SCOPED_TRACE(json ? "JSON" : "words");
    Office office;
    const size_t kFiles = 40;
    for (size_t i = 0; i < kFiles; ++i) {
      char client[8];
      std::snprintf(client, sizeof client, "k%03zu", i);
      office.Add(client, "2008K880.6", 1, 5, static_cast<unsigned>(i));
    }
    FakePlatform os;
    office.Put(os);
    office.PlayPerstam(os);
    ASSERT_EQ(0, Repair(os, office)) << os.console;
    os.beforeCall = [&](int, const std::string& what,
                        const std::string& file) {
      if (what == "write" && file.rfind(office.tree, 0) == 0)
        os.interruptNow = true;
    };
    std::vector<std::string> arguments = {"--undo=" + office.JournalPath()};
    if (json) arguments.push_back("--json");
    ASSERT_EQ(130, Kprnapraw(os, arguments)) << os.console;
    std::vector<nlohmann::json> lines =
        JournalLines(os.files[office.JournalPath()].data);
    size_t begun = 0;
    while (begun < kFiles && Announced(os.files[office.JournalPath()].data,
                                       office.ledgers[begun].path))
      ++begun;
    EXPECT_LE(1u, begun);
    EXPECT_GE(32u, begun);
    for (size_t i = 0; i < kFiles; ++i) {
      const OfficeLedger& ledger = office.ledgers[i];
      EXPECT_EQ(i < begun ? ledger.original : ledger.repaired,
                os.files[ledger.path].data)
          << ledger.path;
      std::vector<std::string> steps = StepsOf(lines, ledger.path);
      EXPECT_EQ(i < begun ? "undone" : "checked", steps.back()) << i;
    }
    if (json) {
      nlohmann::json doc = nlohmann::json::parse(os.console);
      EXPECT_EQ(true, doc["interrupted"]) << os.console;
      EXPECT_EQ(begun, doc["restored"]) << os.console;
      EXPECT_EQ(begun, doc["results"].size()) << os.console;
    } else {
      EXPECT_TRUE(Has(os.console,
                      "Cofanie przerwano na \xBE\xA5" "danie (Ctrl+C); "
                      "pozosta\x88ych plik\xA2w nie ruszano.\r\n"))
          << os.console;
    }
    os.beforeCall = nullptr;
    os.interruptNow = false;
    ASSERT_EQ(0, Undo(os, office)) << os.console;
    for (const OfficeLedger& ledger : office.ledgers)
      EXPECT_EQ(ledger.original, os.files[ledger.path].data) << ledger.path;
  }
}

// A Ctrl+C before the first put-back: nothing is begun.
TEST(RepairUndoInFlight, ACtrlCBeforeTheFirstFileBeginsNone) {
  Office office = SmallOffice();
  FakePlatform os;
  office.Put(os);
  office.PlayPerstam(os);
  ASSERT_EQ(0, Repair(os, office)) << os.console;
  os.interruptNow = true;
  ASSERT_EQ(130, Undo(os, office)) << os.console;
  EXPECT_EQ("\r\n"
            "Plik\xA2w przywr\xA2" "conych:               0\r\n"
            "Plik\xA2w pomini\xA9tych:                 0\r\n"
            "Cofanie przerwano na \xBE\xA5" "danie (Ctrl+C); "
            "pozosta\x88ych plik\xA2w nie ruszano.\r\n",
            os.console);
  for (const OfficeLedger& ledger : office.ledgers)
    EXPECT_EQ(ledger.repaired, os.files[ledger.path].data) << ledger.path;
}

// The copies read back several at once, the first the slowest, one of
// them damaged: told in the journal's order all the same.
TEST(RepairVerifyInFlight, SeveralAtOnceToldInTheJournalsOrder) {
  Office office = SmallOffice();
  FakePlatform os;
  office.Put(os);
  office.PlayPerstam(os);
  ASSERT_EQ(0, Repair(os, office)) << os.console;
  os.files[office.BackupOf(office.ledgers[1])].data[9] ^= 1;
  const std::string before = os.files[office.JournalPath()].data;
  os.delay = [&](const std::string&, const std::string& file) {
    return file == office.BackupOf(office.ledgers[0]) ? 20000u : 0u;
  };
  // The first copy opened waits for another copy's call beside it.
  os.beforeCall = [&](int, const std::string& what, const std::string& file) {
    if (what == "open" && file.rfind(office.RunDirectory(), 0) == 0 &&
        file != office.JournalPath())
      os.awaitCompany = "open";
  };
  os.maxInFlight = 0;
  ASSERT_EQ(1, Kprnapraw(os, {"--verify=" + office.JournalPath()}))
      << os.console;
  EXPECT_LT(1, os.maxInFlight);
  EXPECT_EQ("Ca\x88" "a kopia pliku " + office.ledgers[0].path + "\r\n" +
            "Uszkodzona kopia pliku " + office.ledgers[1].path + " (kopia " +
            office.BackupOf(office.ledgers[1]) +
            "): r\xA2\xBEni si\xA9 od zapisanej w dzienniku.\r\n" +
            "Ca\x88" "a kopia pliku " + office.ledgers[2].path + "\r\n" +
            "\r\n"
            "Kopii ca\x88ych:                       2\r\n"
            "Kopii uszkodzonych:                 1\r\n",
            os.console);
  EXPECT_EQ(before, os.files[office.JournalPath()].data);
}

// The undo asks of a directory what it needs once: the backup directory
// is looked at once for being a link and for what it is, and a directory
// on the way to the copies, in the run directory, once for all of them.
TEST(RepairUndoStart, EachDirectoryIsLookedAtOnce) {
  Office office = SmallOffice(3);
  FakePlatform os;
  office.Put(os);
  office.PlayPerstam(os);
  ASSERT_EQ(0, Repair(os, office)) << os.console;
  os.callLog.clear();
  os.callFiles.clear();
  ASSERT_EQ(0, Undo(os, office)) << os.console;
  for (const OfficeLedger& ledger : office.ledgers)
    EXPECT_EQ(ledger.original, os.files[ledger.path].data);
  const std::string run = FakePath({"home", "kpr", "kopie", "20080615-123456"});
  EXPECT_EQ(1, os.guardsAsked[Under(run, {"biuro"})]);
  EXPECT_EQ(1, os.guardsAsked[Under(run, {"biuro", "b"})]);
  int looks = 0;
  for (size_t i = 0; i < os.callLog.size(); ++i)
    if (os.callLog[i] == "look" &&
        os.callFiles[i] == FakePath({"home", "kpr", "kopie"}))
      ++looks;
  EXPECT_EQ(1, looks);
}

// A directory on the way to the copies that someone else may write in
// now: every copy below it is left, each file said, however many files
// share the directory and whichever was looked at first.
TEST(RepairUndoStart, ACopyBelowADirectoryOthersMayWriteIsLeft) {
  struct Case {
    std::vector<std::string> below;  // in the run directory
    std::vector<bool> left;          // for a, b, c
  };
  const Case cases[] = {
      {{"biuro", "b"}, {false, true, false}},
      {{"biuro"}, {true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.below.back());
    Office office = SmallOffice(3);
    FakePlatform os;
    office.Put(os);
    office.PlayPerstam(os);
    ASSERT_EQ(0, Repair(os, office)) << os.console;
    std::string below = office.RunDirectory();
    for (const std::string& name : c.below) below = Under(below, {name});
    os.guards[below] = NameGuard::OthersWrite;
    EXPECT_EQ(1, Undo(os, office)) << os.console;
    for (size_t i = 0; i < office.ledgers.size(); ++i) {
      const OfficeLedger& ledger = office.ledgers[i];
      SCOPED_TRACE(ledger.path);
      EXPECT_EQ(c.left[i],
                Has(os.console, "Pomijam " + ledger.path +
                                    ": kopia jest dowi\xA5zaniem albo nie "
                                    "jest zwyk\x88ym plikiem.\r\n"))
          << os.console;
      EXPECT_EQ(c.left[i] ? ledger.repaired : ledger.original,
                os.files[ledger.path].data);
    }
  }
}

}  // namespace
