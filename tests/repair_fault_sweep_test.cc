// Every counted platform call of a repair of a small office is made to fail
// in turn, in each way that means something for it, and the outcome is held
// to the repair's promise: every file repaired or byte for byte as it was;
// every backup the journal says was made is whole on the disk; the journal
// says nothing that is not so, and a file whose step failed is as it was;
// a run that stopped says why and ends with 2 (1 where the fault cost the
// plan one file or directory, which is left alone and named). Then an undo of what the stopped run left puts every file back as it was.
//
// perstam itself is played by the test (repair/test_office.h): its own
// calls are perstam's, swept by the perstam fault sweep.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "repair/test_office.h"
#include "tests/test_kprnapraw.h"

namespace {

using Json = nlohmann::json;

struct Outcome {
  int exitCode = 0;
  std::string console;
  std::map<std::string, FakeFile> files;
  std::vector<std::string> log;
  std::vector<std::string> callFiles;
  int calls = 0;
};

Outcome RepairWith(const Office& office, int failAt, FaultKind kind,
                   OsCode code, size_t shortBytes = FakePlatform::kHalf) {
  FakePlatform os;
  office.Put(os);
  office.PlayPerstam(os);
  os.failAt = failAt;
  os.faultKind = kind;
  os.faultCode = code;
  os.shortBytes = shortBytes;
  Outcome out;
  out.exitCode = Repair(os, office);
  out.console = os.console;
  out.files = os.files;
  out.log = os.callLog;
  out.callFiles = os.callFiles;
  out.calls = os.calls;
  return out;
}

// What is wrong with a repair's outcome; empty when nothing is.
std::string Judge(const Office& office, const Outcome& clean,
                  const Outcome& out, const std::string& failed) {
  std::string wrong;
  auto data = [&](const std::string& path, std::string* bytes) {
    auto it = out.files.find(path);
    if (it == out.files.end()) return false;
    *bytes = it->second.data;
    return true;
  };
  std::map<std::string, const OfficeLedger*> byPath;
  for (const OfficeLedger& ledger : office.ledgers) {
    byPath[ledger.path] = &ledger;
    std::string now;
    if (!data(ledger.path, &now)) return ledger.path + " is gone";
    if (now != ledger.original && now != ledger.repaired)
      wrong += ledger.path + " is neither as it was nor repaired; ";
  }
  if (out.exitCode == 1 &&
      out.console.find("Napraw\xA9 przerwano") != std::string::npos)
    wrong += "stopped, yet exit 1; ";
  if (out.exitCode == 0) {
    // The fault changed nothing that matters: a clean run's end.
    for (const OfficeLedger& ledger : office.ledgers)
      if (out.files.at(ledger.path).data != ledger.repaired)
        wrong += "exit 0 with " + ledger.path + " not repaired; ";
    if (out.console != clean.console) wrong += "exit 0, another console; ";
  } else if (out.exitCode != 2 && out.exitCode != 1) {
    wrong += "exit code " + std::to_string(out.exitCode) + "; ";
  } else if (failed != "console" &&
             out.console.find("B\x88\xA5" "d: ") == std::string::npos) {
    wrong += "stopped without a word; ";
  }

  std::string journal;
  if (!data(office.JournalPath(), &journal)) {
    // No journal: nothing may have been touched.
    for (const OfficeLedger& ledger : office.ledgers)
      if (out.files.at(ledger.path).data != ledger.original)
        wrong += ledger.path + " changed with no journal; ";
    return wrong;
  }
  std::vector<Json> lines = JournalLines(journal);
  for (size_t i = 0; i < lines.size(); ++i) {
    const Json& line = lines[i];
    // A write of the journal cut short leaves its line unfinished: the
    // last, which a reader passes over.
    if (!line.is_object()) {
      if (i + 1 != lines.size()) wrong += "a damaged journal line; ";
      continue;
    }
    std::string step = line.value("step", "");
    std::string path = line.value("path", "");
    if (step == "started" || step == "planned") continue;
    auto ledger = byPath.find(path);
    if (ledger == byPath.end()) {
      wrong += "a line of " + step + " for " + path + "; ";
      continue;
    }
    std::string now = out.files.at(path).data;
    if (step == "backed_up") {
      std::string backup;
      std::string name = line.value("backup", "");
      if (!data(office.RunDirectory() + kPathSeparator + name, &backup) ||
          backup != ledger->second->original)
        wrong += "backed_up without a whole backup of " + path + "; ";
      if (line.value("size", uint64_t{0}) != ledger->second->original.size())
        wrong += "backed_up with another size; ";
    } else if (step == "checked" && now != ledger->second->repaired) {
      wrong += "checked, yet not repaired: " + path + "; ";
    } else if ((step == "restored" || step == "failed") &&
               now != ledger->second->original) {
      // A file whose step failed is put back before the run stops.
      wrong += step + ", yet not as it was: " + path + "; ";
    }
  }
  return wrong;
}

// Undoes the journal the run left, on what the run left.
std::string UndoAfter(const Office& office, const Outcome& out) {
  FakePlatform os;
  os.files = out.files;
  os.executablePath = office.program;
  os.currentDirectory = office.home;
  int code = Undo(os, office);
  std::string wrong;
  // A line the fault cut short is told, and ends the undo with 1; a
  // journal whose first line never made it to the disk is no journal
  // (2), and the run had touched no file before that line was written.
  bool damaged = os.console.find("Wierszy dziennika uszkodzonych") !=
                 std::string::npos;
  bool noJournal = os.console.find(" nie jest dziennikiem naprawy") !=
                   std::string::npos;
  if (!(code == 0 || (code == 1 && damaged) || (code == 2 && noJournal)))
    wrong += "undo ended with " + std::to_string(code) + "; " + os.console;
  for (const OfficeLedger& ledger : office.ledgers)
    if (os.files[ledger.path].data != ledger.original)
      wrong += "undo left " + ledger.path + " changed; ";
  return wrong;
}

struct Way {
  const char* what;
  FaultKind kind;
  OsCode code;
  size_t shortBytes = FakePlatform::kHalf;  // what a short transfer moves
};

TEST(RepairFaultSweep, EveryCallFailedInEveryWay) {
  const Office office = SmallOffice();
  const Outcome clean = RepairWith(office, 0, FaultKind::Error, 0);
  ASSERT_EQ(0, clean.exitCode) << clean.console;
  ASSERT_EQ("", Judge(office, clean, clean, ""));
  // The calls the sweep must reach: every kind of the repair's own.
  for (const char* kind : {"open", "read", "write", "flush", "close", "create",
                           "mkdir", "flushdir", "run", "console", "list"}) {
    bool seen = false;
    for (const std::string& call : clean.log) seen = seen || call == kind;
    EXPECT_TRUE(seen) << kind;
  }
  const Way ways[] = {
      {"I/O error", FaultKind::Error, 1117},
      {"full disk", FaultKind::Error, 112},
      // Half of what was asked: a read of a whole small file in one piece
      // still gets it whole.
      {"short transfer", FaultKind::Short, 1117},
      {"short transfer, then an error", FaultKind::ShortError, 1117},
      // 17 bytes: inside the first entry's dates, of any file.
      {"short transfer of 17 bytes", FaultKind::Short, 1117, 17},
      {"short transfer of 17 bytes, then an error", FaultKind::ShortError,
       1117, 17},
  };
  uint64_t runs = 0, failed = 0, stopped = 0, undone = 0;
  for (const Way& way : ways) {
    for (int n = 1; n <= clean.calls; ++n) {
      const std::string& call = clean.log[n - 1];
      // A short transfer means something for a read or a write only.
      if (way.kind != FaultKind::Error && call != "read" && call != "write" &&
          call != "console")
        continue;
      SCOPED_TRACE(testing::Message()
                   << "call " << n << " of " << clean.calls << " (" << call
                   << " " << clean.callFiles[n - 1] << "), " << way.what);
      Outcome out =
          RepairWith(office, n, way.kind, way.code, way.shortBytes);
      ++runs;
      // The plan's survey reads on several threads, so the n-th call of
      // this run may be another than the clean run's n-th: judged by the
      // call that failed here.
      const std::string& failedCall =
          static_cast<size_t>(n) <= out.log.size() ? out.log[n - 1] : call;
      std::string wrong = Judge(office, clean, out, failedCall);
      if (out.exitCode != 0) {
        ++stopped;
        if (out.files.count(office.JournalPath())) {
          wrong += UndoAfter(office, out);
          ++undone;
        }
      }
      if (!wrong.empty()) {
        ++failed;
        ADD_FAILURE() << wrong << "\n" << out.console;
      }
    }
  }
  std::printf("[  sweep   ] %d calls; %llu runs with a fault, %llu stopped, "
              "%llu undone after, %llu failed\n",
              clean.calls, static_cast<unsigned long long>(runs),
              static_cast<unsigned long long>(stopped),
              static_cast<unsigned long long>(undone),
              static_cast<unsigned long long>(failed));

  // One past the last call fails nothing: the count was complete. Files in
  // flight share the journal's flushes, so another run may flush more
  // often than the clean one: at most once for each line it writes.
  int lines = 0;
  for (int n = 0; n < clean.calls; ++n)
    if (clean.log[n] == "write" && clean.callFiles[n] == office.JournalPath())
      ++lines;
  Outcome past =
      RepairWith(office, clean.calls + lines + 1, FaultKind::Error, 1117);
  EXPECT_EQ(0, past.exitCode);
  EXPECT_EQ(clean.console, past.console);
}

}  // namespace
