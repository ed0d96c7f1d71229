// The survey with its readers answered out of order and late: what it hands
// on is exactly what a walk reading one file after another hands on, a
// failing call costs only its own file or directory, and no more calls are
// under way at once than it was allowed.
#include "office/survey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "office/ledger_reader.h"
#include "tests/fake_platform.h"
#include "tests/ledger_builder.h"

namespace {

std::string Path(std::initializer_list<std::string> parts) {
  std::string path;
  for (const std::string& part : parts) {
    if (!path.empty()) path += kPathSeparator;
    path += part;
  }
  return path;
}

// What the visitor was handed, a line each, in order.
class Record : public SurveyVisitor {
 public:
  void File(const char* path, size_t length, LedgerPeriod period,
            const Tally& t, const FileFacts&) override {
    EXPECT_EQ('\0', path[length]);
    seen.push_back(std::string(path, length) + " " +
                   std::to_string(period.year) + "." +
                   std::to_string(period.month) + " " +
                   std::to_string(t.entries) + " " +
                   std::to_string(t.toChange) + " " +
                   std::to_string(t.impossible) + " " +
                   std::to_string(t.tail));
    if (++files == stopAt) EndProcess(2);
    // A visitor that takes its time (a repair's plan looks at each file
    // again), so that the readers run ahead as far as they may.
    if (pauseMs) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
  }
  void Failed(const char* path, size_t length,
              const Trouble& trouble) override {
    seen.push_back("! " + std::string(path, length) + " step " +
                   std::to_string(static_cast<int>(trouble.step)) +
                   " cause " + std::to_string(static_cast<int>(trouble.cause)) +
                   " code " + std::to_string(trouble.code) +
                   (trouble.directory ? " directory" : " file"));
  }
  std::vector<std::string> seen;
  int files = 0;
  int stopAt = 0;  // the file at which the process ends; 0: none
  unsigned pauseMs = 0;
};

// The walk reading one file after another, as the survey once was: what
// the survey must hand on.
class OneByOne : public TreeVisitor {
 public:
  explicit OneByOne(SurveyVisitor& visitor) : visitor_(visitor) {}
  void Ledger(const char* path, size_t length, LedgerPeriod period) override {
    Tally tally;
    Trouble trouble;
    bool counted;
    if (!ReadLedgerFigures(path, period, seen_, &counted, &tally, &trouble))
      visitor_.Failed(path, length, trouble);
    else if (counted)
      visitor_.File(path, length, period, tally, FileFacts{});
  }
  void Failed(const char* path, size_t length,
              const Trouble& trouble) override {
    visitor_.Failed(path, length, trouble);
  }

 private:
  SurveyVisitor& visitor_;
  SeenFiles seen_;
};

// Files of `entries` July entries and a tail of `tail` bytes.
std::string July(int entries, size_t tail = 0) {
  return RandomLedger(entries, tail, static_cast<unsigned>(entries * 7 + tail));
}

// Five clients, years below some; a file under two names, links, a
// look-alike, a directory named like a ledger, files by period.
void Office(FakePlatform& os) {
  for (const char* client : {"a", "b", "c", "d", "e"}) {
    os.files[Path({"biuro", client, "2008K880.7"})].data = July(3);
    os.files[Path({"biuro", client, "2008K880.12"})].data = July(1, 9);
    os.files[Path({"biuro", client, "notatki.txt"})].data = "x";
    for (const char* year : {"2009", "2010"}) {
      os.files[Path({"biuro", client, year, std::string(year) + "K880.1"})]
          .data = July(2);
      os.files[Path({"biuro", client, year, std::string(year) + "K880.02"})]
          .data = July(300);  // two reads
    }
  }
  os.files[Path({"biuro", "2008K880.13"})].data = July(4);
  os.files[Path({"biuro", "2010K880.3", "2010K880.3"})].data = July(1);
  // The same file under a second name, met first in the walk's order
  // under "a", in a directory the readers reach later.
  os.files[Path({"biuro", "a", "2011", "2011K880.5"})].data = July(5);
  os.files[Path({"biuro", "e", "2011K880.5"})].sameAs =
      Path({"biuro", "a", "2011", "2011K880.5"});
  os.files[Path({"biuro", "e", "2011K880.5"})].data = July(5);
  os.files[Path({"biuro", "f"})].isLinkedDirectory = true;
  os.files[Path({"biuro", "b", "2008K880.8"})].linkTo = "2008K880.7";
  os.files[Path({"biuro", "c", "pusty"})].isDirectory = true;
}

// Answers come back late, and those of the later clients sooner, so that
// the walk's order is not the order of the answers.
unsigned Late(const std::string&, const std::string& file) {
  unsigned late = 50;
  for (char client = 'a'; client <= 'e'; ++client)
    if (file.find(Path({"biuro", std::string(1, client)})) == 0)
      late = static_cast<unsigned>('f' - client) * 100;
  return late + static_cast<unsigned>(file.size() % 7) * 20;
}

struct Outcome {
  std::vector<std::string> seen;
  std::vector<std::pair<std::string, std::string>> calls;
  int maxInFlight, maxOpenFiles, openFiles, openDirectories;
};

using Faults = std::set<std::pair<std::string, std::string>>;

// The survey of `roots`, `inFlight` at a time, answered late and out of
// order, with `faults` failing.
Outcome Surveyed(const std::vector<std::string>& roots, const Faults& faults,
             size_t inFlight, const WalkRules& rules = {}) {
  FakePlatform os;
  Office(os);
  os.failCalls = faults;
  os.faultCode = 1117;
  os.delay = Late;
  if (inFlight > 1) os.awaitCompany = "open";
  Record record;
  SurveyTrees(roots, rules, record, inFlight);
  Outcome run{record.seen, {}, os.maxInFlight, os.maxOpenFiles, os.openFiles,
          os.openDirectories};
  for (size_t i = 0; i < os.callLog.size(); ++i)
    run.calls.emplace_back(os.callLog[i], os.callFiles[i]);
  return run;
}

// The same, one file after another, the faults failing the same files and
// directories.
std::vector<std::string> OneAtATime(const std::vector<std::string>& roots,
                                    const Faults& faults,
                                    const WalkRules& rules = {}) {
  FakePlatform os;
  Office(os);
  for (const auto& [what, file] : faults)
    // Reading a listing fails as the listing.
    os.failCalls.insert({what == "entries" ? "list" : what, file});
  os.faultCode = 1117;
  Record record;
  OneByOne walk(record);
  for (const std::string& root : roots) WalkTree(root.c_str(), rules, walk);
  return record.seen;
}

TEST(SurveyOutOfOrder, HandsOnWhatOneFileAfterAnotherWouldInItsOrder) {
  const std::vector<std::string> roots = {"biuro", Path({"biuro", "b"}),
                                          Path({"biuro", "c", "2008K880.7"}),
                                          "brak"};
  WalkRules rules;
  rules.exclude = {"2010"};
  for (const WalkRules& r : {WalkRules{}, rules}) {
    const std::vector<std::string> expected = OneAtATime(roots, {}, r);
    ASSERT_LT(25u, expected.size());
    Outcome run = Surveyed(roots, {}, 3, r);
    EXPECT_EQ(expected, run.seen);
    // Several calls were under way at once, never more than allowed.
    EXPECT_LE(2, run.maxInFlight);
    EXPECT_GE(3, run.maxInFlight);
    EXPECT_GE(3, run.maxOpenFiles);
    EXPECT_EQ(0, run.openFiles);
    EXPECT_EQ(0, run.openDirectories);
  }
  // The second name is handed on at its first place in the walk, as it
  // was, whichever name was read first.
  Outcome run = Surveyed({"biuro"}, {}, 3);
  std::string twice = Path({"biuro", "e", "2011K880.5"});
  for (const std::string& line : run.seen)
    EXPECT_EQ(std::string::npos, line.find(twice));
  const std::string first =
      Path({"biuro", "a", "2011", "2011K880.5"}) + " 2011.5 5 ";
  EXPECT_EQ(1, std::count_if(run.seen.begin(), run.seen.end(),
                             [&](const std::string& line) {
                               return line.compare(0, first.size(), first) == 0;
                             }));
}

// Any one call failing, each in turn: the survey hands on what the walk
// one file after another does with the same file or directory failing.
TEST(SurveyOutOfOrder, EachFailingCallCostsOnlyItsOwnPart) {
  const std::vector<std::string> roots = {"biuro"};
  const Outcome clean = Surveyed(roots, {}, 4);
  const std::vector<std::string> cleanSeen = OneAtATime(roots, {});
  std::set<std::pair<std::string, std::string>> tried;
  for (const auto& call : clean.calls) {
    if (!tried.insert(call).second) continue;
    SCOPED_TRACE(call.first + " of " + call.second);
    Outcome run = Surveyed(roots, {call}, 4);
    std::vector<std::string> expected = OneAtATime(roots, {call});
    EXPECT_EQ(expected, run.seen);
    EXPECT_EQ(0, run.openFiles);
    EXPECT_EQ(0, run.openDirectories);
    EXPECT_GE(4, run.maxInFlight);
    // One error line at most; a file that cannot be read takes its row's
    // place. (The second name of a file is read too, but nothing of it is
    // told but a failure to close it.)
    size_t errors = 0;
    for (const std::string& line : run.seen) errors += line[0] == '!';
    EXPECT_GE(1u, errors);
    if (call.first == "read") {
      EXPECT_EQ(cleanSeen.size(), run.seen.size());
    }
  }
  EXPECT_LT(100u, tried.size());
}

// Calls fail in many places at once; every other part is still surveyed.
TEST(SurveyOutOfOrder, ManyFailuresEachCostOnlyItself) {
  const Faults faults = {
      {"list", Path({"biuro", "b"})},
      {"entries", Path({"biuro", "c", "2009"})},
      {"open", Path({"biuro", "a", "2008K880.7"})},
      {"read", Path({"biuro", "d", "2010", "2010K880.02"})},
      {"close", Path({"biuro", "e", "2008K880.12"})},
      // The second name: read, but not counted there.
      {"read", Path({"biuro", "e", "2011K880.5"})},
  };
  const std::vector<std::string> expected = OneAtATime({"biuro"}, faults);
  EXPECT_EQ(5, std::count_if(expected.begin(), expected.end(),
                             [](const std::string& l) { return l[0] == '!'; }));
  for (size_t inFlight : {size_t{1}, size_t{2}, size_t{32}}) {
    SCOPED_TRACE(inFlight);
    Outcome run = Surveyed({"biuro"}, faults, inFlight);
    EXPECT_EQ(expected, run.seen);
    EXPECT_GE(static_cast<int>(inFlight), run.maxInFlight);
  }
}

// A visitor that ends the process: the readers are stopped before it
// ends, nothing is under way then, and nothing is left open once the
// survey is gone.
TEST(SurveyOutOfOrder, AProcessEndingMidwayStopsTheReadersFirst) {
  FakePlatform os;
  Office(os);
  os.delay = Late;
  os.awaitCompany = "open";
  int inFlightAtEnd = -1;
  size_t callsAtEnd = 0;
  os.onExit = [&] {
    inFlightAtEnd = os.inFlight;
    callsAtEnd = os.callLog.size();
  };
  Record record;
  record.stopAt = 3;
  EXPECT_EQ(2, RunToExit([&] { SurveyTrees({"biuro"}, {}, record, 8); }));
  EXPECT_EQ(3, record.files);
  EXPECT_EQ(0, inFlightAtEnd);
  EXPECT_EQ(callsAtEnd, os.callLog.size());
  EXPECT_EQ(0, os.openFiles);
  EXPECT_EQ(0, os.openDirectories);
}

// Runs `body` on a thread of its own and waits for it to end. One that
// never ends (every thread asleep) fails here and ends the test program
// at once, for its threads could never be joined; the bound is only a
// guard against waiting for ever, minutes past what the body takes.
void EndsOrFails(const char* what, const std::function<void()>& body) {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  std::thread runner([&] {
    body();
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    ended.notify_all();
  });
  std::unique_lock<std::mutex> lock(mutex);
  if (!ended.wait_for(lock, std::chrono::minutes(3), [&] { return done; })) {
    std::fprintf(stderr, "FAILED: the survey of %s never ended\n", what);
    std::fflush(stderr);
    std::_Exit(1);
  }
  lock.unlock();
  runner.join();
}

// A chain of `depth` directories below `from`, each named `name`; the
// path of the last.
std::string Chain(std::string from, size_t depth, const char* name) {
  for (size_t i = 0; i < depth; ++i) from += kPathSeparator + std::string(name);
  return from;
}

struct Shape {
  const char* what;
  std::function<void(FakePlatform&)> make;
  // A listing or a file the readers wait for, so that they run ahead of
  // the cursor as far as they may and then have nothing to start.
  std::function<unsigned(const std::string&, const std::string&)> delay;
  unsigned visitorPauseMs;
};

std::string Wide(size_t i) {
  char name[16];
  std::snprintf(name, sizeof name, "k%05zu", i);
  return Path({"biuro", name});
}

const std::vector<Shape>& Shapes() {
  static const std::vector<Shape> shapes = {
      {"10000 empty directories side by side",
       [](FakePlatform& os) {
         for (size_t i = 0; i < 10000; ++i) os.files[Wide(i)].isDirectory = true;
         os.files[Path({"biuro", "zz", "2008K880.7"})].data = July(3);
       },
       [](const std::string& what, const std::string& file) -> unsigned {
         return what == "entries" && file == Wide(0) ? 20000 : 0;
       },
       0},
      {"500 directories one in another",
       [](FakePlatform& os) {
         os.files[Chain("biuro", 500, "d")].isDirectory = true;
         os.files[Path({"biuro", "e", "2008K880.7"})].data = July(1);
       },
       [](const std::string& what, const std::string& file) -> unsigned {
         return what == "entries" && file == Chain("biuro", 1, "d") ? 20000
                                                                     : 0;
       },
       0},
      {"a ledger 300 directories deep, 200 more below it",
       [](FakePlatform& os) {
         std::string deep = Chain("biuro", 300, "d");
         os.files[deep + kPathSeparator + "2008K880.6"].data = July(2);
         os.files[Chain(deep, 200, "d")].isDirectory = true;
         os.files[Path({"biuro", "e", "2008K880.7"})].data = July(1);
       },
       nullptr, 20},
      {"directories side by side at every level of a deep chain",
       [](FakePlatform& os) {
         std::string at = "biuro";
         for (size_t i = 0; i < 300; ++i) {
           for (const char* side : {"a", "b", "c"})
             os.files[at + kPathSeparator + side].isDirectory = true;
           at += kPathSeparator + std::string("d");
         }
         os.files[at + kPathSeparator + "2008K880.6"].data = July(2);
       },
       [](const std::string& what, const std::string& file) -> unsigned {
         return what == "entries" && file == Chain("biuro", 2, "d") ? 20000
                                                                     : 0;
       },
       0},
  };
  return shapes;
}

// Whatever the tree's shape, the survey ends, and hands on what the walk
// one file after another does: however wide or deep, and however far the
// readers may run ahead of a cursor held up.
TEST(SurveyShapes, EveryShapeEndsWithWhatTheWalkHandsOn) {
  for (const Shape& shape : Shapes()) {
    SCOPED_TRACE(shape.what);
    std::vector<std::string> expected;
    {
      FakePlatform os;
      shape.make(os);
      Record record;
      OneByOne walk(record);
      WalkTree("biuro", {}, walk);
      expected = record.seen;
    }
    ASSERT_FALSE(expected.empty());
    for (size_t inFlight : {size_t{1}, size_t{2}, size_t{8}, kSurveyInFlight}) {
      SCOPED_TRACE(inFlight);
      FakePlatform os;
      shape.make(os);
      os.delay = shape.delay;
      Record record;
      record.pauseMs = shape.visitorPauseMs;
      EndsOrFails(shape.what,
                  [&] { SurveyTrees({"biuro"}, {}, record, inFlight); });
      EXPECT_EQ(expected, record.seen);
      EXPECT_GE(static_cast<int>(inFlight), os.maxInFlight);
      EXPECT_EQ(0, os.openFiles);
      EXPECT_EQ(0, os.openDirectories);
    }
  }
}

// Clients side by side, each with its months: many files to read at once.
void ClientsSideBySide(FakePlatform& os) {
  for (const char* client : {"a", "b", "c", "d"})
    for (int month = 1; month <= 12; ++month)
      os.files[Path({"biuro", client, "2008K880." + std::to_string(month)})]
          .data = July(month % 3 + 1);
  for (int month = 1; month <= 12; ++month)
    os.files[Path({"biuro", "2009K880." + std::to_string(month)})].data =
        July(1);
}

// The readers use up the handles a process may hold: a file or directory
// that finds no room is tried again once the cursor has reached it and
// nothing else is under way, so that the survey's own appetite costs
// nothing.
TEST(SurveyShapes, NoHandleLeftIsTriedAgainAtTheCursor) {
  std::vector<std::string> expected;
  {
    FakePlatform os;
    ClientsSideBySide(os);
    Record record;
    OneByOne walk(record);
    WalkTree("biuro", {}, walk);
    expected = record.seen;
  }
  ASSERT_EQ(5u * 12, expected.size());
  for (size_t inFlight : {size_t{1}, size_t{8}, kSurveyInFlight}) {
    SCOPED_TRACE(inFlight);
    FakePlatform os;
    ClientsSideBySide(os);
    // Room for the office and its clients held open, and a file: the
    // readers together want more.
    os.handleLimit = 6;
    os.delay = Late;
    Record record;
    EndsOrFails("an office with few handles", [&] {
      SurveyTrees({"biuro"}, {}, record, inFlight);
    });
    EXPECT_EQ(expected, record.seen);
    EXPECT_EQ(0, os.openFiles);
    EXPECT_EQ(0, os.openDirectories);
  }
}

// Between the listing and the open, someone who may write in the client's
// directory puts a link to another client's ledger where the listing saw
// a file or a FIFO: the open goes through the directory, never through
// the link, and the other ledger's figures are never told under the name.
TEST(SurveyRaces, AnEntrySwappedForALinkBeforeItsOpenIsRefused) {
  const std::string secret = Path({"tajne", "2008K880.6"});
  const std::string name = Path({"biuro", "a", "2008K880.6"});
  for (bool special : {false, true}) {
    SCOPED_TRACE(special ? "listed as a FIFO" : "listed as a file");
    for (size_t inFlight : {size_t{1}, size_t{4}}) {
      FakePlatform os;
      os.files[secret].data = July(7);
      os.files[name].data = special ? "" : July(2);
      os.files[name].isSpecial = special;
      os.files[Path({"biuro", "b", "2008K880.7"})].data = July(1);
      bool swapped = false;
      os.beforeCall = [&](int, const std::string& what,
                          const std::string& file) {
        if (swapped || what != "open" || file != name) return;
        FakeFile link;
        link.linkTo = secret;
        link.data = os.files[secret].data;
        os.files[name] = link;
        swapped = true;
      };
      Record record;
      SurveyTrees({"biuro"}, {}, record, inFlight);
      EXPECT_TRUE(swapped);
      const std::vector<std::string> expected = {
          "! " + name + " step " +
              std::to_string(static_cast<int>(Step::Open)) + " cause " +
              std::to_string(static_cast<int>(Cause::System)) +
              " code 1921 file",
          Path({"biuro", "b", "2008K880.7"}) + " 2008.7 1 4 3 0"};
      EXPECT_EQ(expected, record.seen);
      EXPECT_EQ(0, os.openFiles);
      EXPECT_EQ(0, os.openDirectories);
    }
  }
}

// A ledger that claims the most entries perstam counts, in a few entries
// of data and a hole: its figures are those of reading it whole (a hole
// reads as entries of zeros, which hold no dates), read in the time its
// data takes.
TEST(SurveyHoles, AHoleIsCountedNotRead) {
  const std::string name = Path({"biuro", "2008K880.6"});
  const uint64_t most = 2147483647;
  for (size_t inFlight : {size_t{1}, size_t{4}}) {
    FakePlatform os;
    // Ten entries of data, then a hole to the end of what the file claims;
    // the fake's data holds the zeros of the hole's first chunk, nothing
    // after: a read past it would fail.
    os.files[name].data =
        July(10) + std::string(kLedgerChunkEntries * 400 - 4000, '\0');
    os.files[name].holes = {{4000, most * 400}};
    os.sizeOverride = most * 400;
    Record record;
    SurveyTrees({"biuro"}, {}, record, inFlight);
    // The ten entries' figures; the zeros add entries alone.
    EXPECT_EQ(std::vector<std::string>{name + " 2008.6 2147483647 37 25 0"},
              record.seen);
    // One chunk read: the data and the start of the hole.
    EXPECT_EQ(1, std::count(os.callLog.begin(), os.callLog.end(), "read"));
  }
}

}  // namespace

namespace {

// What a visitor's Check saw of a file, as it saw it.
struct SeenNote : FileNote {
  std::string line;
};

// A visitor that checks every file on the reader: it opens the file again
// through the place it is given, and notes what it found; each file is
// recorded with the note it was handed.
class Noting : public Record {
 public:
  std::unique_ptr<FileNote> Check(const char* path, const FilePlace& place,
                                  LedgerPeriod, const Tally& tally,
                                  const FileFacts& facts) const override {
    auto note = std::make_unique<SeenNote>();
    FileRef file;
    FileFacts again;
    constexpr TOpenMode kRead{Access::Read, Sharing::All};
    bool opened = place.dir.handle != -1 &&
                  Os().OpenInDirectory(place.dir, place.name, kRead, &file,
                                       &again) == kOsOk;
    if (opened) (void)Os().Close(file);
    note->line = std::string(path) + " " + std::to_string(tally.toChange) +
                 (opened && SameFile(again, facts) ? " reopened" : " shut");
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::this_thread::get_id() == caller) ++onCaller;
    ++checks;
    return note;
  }
  void File(const char* path, size_t length, LedgerPeriod period,
            const Tally& t, const FileFacts& facts) override {
    Record::File(path, length, period, t, facts);
    const auto* seen = static_cast<const SeenNote*>(note);
    notes.push_back(seen ? seen->line : "none");
  }
  std::thread::id caller = std::this_thread::get_id();
  std::vector<std::string> notes;
  mutable std::mutex mutex_;
  mutable int checks = 0;
  mutable int onCaller = 0;
};

}  // namespace

// Each file is handed the note its reader made of it, whatever order the
// readers read in, made through the directory it was read in while that
// was still open; a file that could not be read has none made. A visitor
// with no Check is handed none.
TEST(SurveyNotes, EachFileIsHandedTheNoteMadeOfItOnItsReader) {
  const Faults faults = {{"read", Path({"biuro", "d", "2010", "2010K880.02"})}};
  for (size_t inFlight : {size_t{1}, size_t{4}}) {
    SCOPED_TRACE(inFlight);
    FakePlatform os;
    Office(os);
    os.failCalls = faults;
    os.faultCode = 1117;
    os.delay = Late;
    if (inFlight > 1) os.awaitCompany = "open";
    Noting noting;
    SurveyTrees({"biuro"}, {}, noting, inFlight);
    EXPECT_EQ(OneAtATime({"biuro"}, faults), noting.seen);
    ASSERT_EQ(static_cast<size_t>(noting.files), noting.notes.size());
    ASSERT_LT(20, noting.files);
    size_t i = 0;
    for (const std::string& line : noting.seen) {
      if (line[0] == '!') continue;
      // "path period entries toChange ...": the note has the path and
      // the figures of the same file.
      std::string path = line.substr(0, line.find(' '));
      std::string figures = line.substr(path.size() + 1);
      std::string toChange = figures.substr(figures.find(' ') + 1);
      toChange = toChange.substr(toChange.find(' ') + 1);
      toChange = toChange.substr(0, toChange.find(' '));
      EXPECT_EQ(path + " " + toChange + " reopened", noting.notes[i++]);
    }
    // Read, each, once: the failed read and the second name of the file
    // read twice make up the rest.
    EXPECT_EQ(noting.files + 1, noting.checks);
    EXPECT_EQ(0, noting.onCaller);
    EXPECT_EQ(0, os.openFiles);
    EXPECT_EQ(0, os.openDirectories);

    Record plain;
    SurveyTrees({"biuro"}, {}, plain, inFlight);
    EXPECT_EQ(noting.seen, plain.seen);
  }
}
