// What the disk may hold when the power goes at any moment of a repair,
// and what a second run, or an undo, makes of it.
//
// A repair of a small office goes through a fake platform that records, in
// order, every write with its bytes, every new file and new directory, and
// every flush of a file and of a directory, across all the files the run
// touches: the ledgers (perstam's writes too, which the test's perstam makes
// as the real one does: each entry in place, one flush at the end), the
// backups and the journal. A power cut keeps:
//  - of each file, what its last flush left, plus any subset of the writes
//    made to it since, each cut at the 512-byte sectors into pieces that
//    reach the disk whole or not at all (a piece past the file's end
//    extends it, zeros before it where nothing came);
//  - a name made (a file or a directory) whose directory was flushed since;
//    one whose directory was not may be missing, and with it what is below.
// As in the perstam crash test, a cut just before each flush covers every
// moment since the one before: any earlier moment has a subset of the same
// writes and names to choose from. Pieces that change no byte are left out,
// and equal states are tried once.
//
// For every state:
//  (a) each ledger is as it was, repaired, or has a backup that the
//      surviving journal names (backed_up) and that is whole on the disk;
//      every backed_up line names a whole backup; every checked line a
//      repaired file;
//  (b) an undo of the surviving journal puts every ledger back as it was
//      (with no journal left, nothing was touched);
//  (c) a second repair repairs every ledger; then an undo of its journal and
//      one of the first put every ledger back as it was.
// Where a cut has more choices than kMaxBits allows, a sample of them is
// drawn from a printed seed (PERSTAM_CRASH_SEED sets another).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <set>
#include <utility>
#include <string>
#include <unordered_set>
#include <vector>

#include "repair/test_office.h"
#include "tests/test_kprnapraw.h"

namespace {

using Json = nlohmann::json;

constexpr uint64_t kSector = 512;
constexpr size_t kMaxBits = 14;   // exhaustive up to 2^14 states per cut
constexpr int kSampled = 2000;    // states drawn for a larger cut

enum class Op { Write, Create, MakeDirectory, SetSize, Flush, FlushDirectory };

struct Event {
  Op op;
  std::string path;
  uint64_t offset = 0;  // of a write; the size, for SetSize
  std::string bytes;

  Event(Op o, std::string p, uint64_t at = 0, std::string b = std::string())
      : op(o), path(std::move(p)), offset(at), bytes(std::move(b)) {}
};

// Files in flight make their calls from several threads: each call and
// its event are taken together, so that the events are in the order the
// calls took effect.
class RecordingFake : public FakePlatform {
 public:
  std::vector<Event> events;

  OsCode RunProgramOnFile(const char* program, DirRef dir, const char* name,
                          const FileFacts& identity,
                          ProgramRun* run) override {
    // perstam's own writes are recorded by it, as they come.
    std::lock_guard<std::mutex> lock(record_);
    return FakePlatform::RunProgramOnFile(program, dir, name, identity, run);
  }

  OsCode WriteAt(FileRef file, uint64_t offset, const void* buf, size_t n,
                 size_t* done) override {
    std::lock_guard<std::mutex> lock(record_);
    OsCode code = FakePlatform::WriteAt(file, offset, buf, n, done);
    events.emplace_back(Op::Write, NameOfHandle(file), offset,
                      std::string(static_cast<const char*>(buf), *done));
    return code;
  }
  OsCode CreateNew(const char* name, FileRef* file) override {
    std::lock_guard<std::mutex> lock(record_);
    OsCode code = FakePlatform::CreateNew(name, file);
    if (code == kOsOk) events.emplace_back(Op::Create, name);
    return code;
  }
  OsCode MakeDirectory(const char* path) override {
    std::lock_guard<std::mutex> lock(record_);
    OsCode code = FakePlatform::MakeDirectory(path);
    if (code == kOsOk) events.emplace_back(Op::MakeDirectory, path);
    return code;
  }
  // The same through a directory open: the copies and their folders.
  OsCode CreateInDirectory(DirRef dir, const char* name,
                           FileRef* file) override {
    std::lock_guard<std::mutex> lock(record_);
    OsCode code = FakePlatform::CreateInDirectory(dir, name, file);
    if (code == kOsOk) events.emplace_back(Op::Create, NameOfHandle(*file));
    return code;
  }
  OsCode MakeSubdirectory(DirRef parent, const char* name) override {
    std::lock_guard<std::mutex> lock(record_);
    OsCode code = FakePlatform::MakeSubdirectory(parent, name);
    if (code == kOsOk)
      events.emplace_back(Op::MakeDirectory,
                          PathOfDirectory(parent) + kPathSeparator + name);
    return code;
  }
  OsCode FlushOpenDirectory(DirRef dir) override {
    std::lock_guard<std::mutex> lock(record_);
    OsCode code = FakePlatform::FlushOpenDirectory(dir);
    if (code == kOsOk)
      events.emplace_back(Op::FlushDirectory, PathOfDirectory(dir));
    return code;
  }
  OsCode SetSize(FileRef file, uint64_t size) override {
    std::lock_guard<std::mutex> lock(record_);
    OsCode code = FakePlatform::SetSize(file, size);
    events.emplace_back(Op::SetSize, NameOfHandle(file), size);
    return code;
  }
  OsCode Flush(FileRef file) override {
    std::lock_guard<std::mutex> lock(record_);
    OsCode code = FakePlatform::Flush(file);
    if (code == kOsOk) events.emplace_back(Op::Flush, NameOfHandle(file));
    return code;
  }
  OsCode FlushDirectory(const char* path) override {
    std::lock_guard<std::mutex> lock(record_);
    OsCode code = FakePlatform::FlushDirectory(path);
    if (code == kOsOk) events.emplace_back(Op::FlushDirectory, path);
    return code;
  }
 private:
  std::mutex record_;
};

std::string Parent(const std::string& path) {
  size_t at = path.rfind(kPathSeparator);
  return at == 0 ? std::string(1, kPathSeparator) : path.substr(0, at);
}

// perstam as the real one writes: each entry in place, one flush at the
// end; recorded with the run's own writes.
void PlayRecordedPerstam(RecordingFake& os) {
  RecordingFake* fake = &os;
  os.program = [fake](const FakeProgramCall& call,
                      std::string& output) -> uint32_t {
    const std::string& name = call.arguments.at(0);
    std::string path = call.directory + kPathSeparator + name;
    std::string& data = fake->files.at(path).data;
    int year, month;
    PeriodOfName(name, &year, &month);
    std::string repaired = Restamped(data, static_cast<uint8_t>(month),
                                     static_cast<uint16_t>(year));
    for (size_t e = 0; e + kEntryBytes <= data.size(); e += kEntryBytes) {
      std::string entry = repaired.substr(e, kEntryBytes);
      data.replace(e, kEntryBytes, entry);
      fake->events.emplace_back(Op::Write, path, e, entry);
    }
    fake->events.emplace_back(Op::Flush, path);
    output = "Konwertuj\xA9 dane z " + name + ".\r\nKoniec.\r\n";
    return 0;
  };
}

// One choice a power cut makes: a name that may be missing, or a piece of a
// write that may not have reached the disk.
struct Choice {
  bool isName;
  std::string path;
  uint64_t offset = 0;
  std::string bytes;

  Choice(bool name, std::string p, uint64_t at = 0,
         std::string b = std::string())
      : isName(name), path(std::move(p)), offset(at), bytes(std::move(b)) {}
};

// The disk at a cut: what is sure, and the choices.
struct Cut {
  size_t at;  // events before it
  std::map<std::string, FakeFile> sure;        // files and their flushed data
  std::set<std::string> madeHere;              // names the run made
  std::vector<Choice> choices;
};

Cut CutAt(const std::map<std::string, FakeFile>& before,
          const std::vector<Event>& events, size_t at) {
  Cut cut;
  cut.at = at;
  cut.sure = before;
  // Each file's data as its last flush before the cut left it.
  std::map<std::string, std::string> live;  // data as written so far
  std::map<std::string, std::vector<const Event*>> pending;
  for (const auto& [path, file] : before) live[path] = file.data;
  for (size_t i = 0; i < at; ++i) {
    const Event& e = events[i];
    switch (e.op) {
      case Op::Create:
        cut.madeHere.insert(e.path);
        cut.sure[e.path] = FakeFile{};
        live[e.path].clear();
        break;
      case Op::MakeDirectory:
        cut.madeHere.insert(e.path);
        cut.sure[e.path].isDirectory = true;
        break;
      case Op::Write: {
        std::string& data = live[e.path];
        if (data.size() < e.offset + e.bytes.size())
          data.resize(e.offset + e.bytes.size());
        data.replace(e.offset, e.bytes.size(), e.bytes);
        pending[e.path].push_back(&e);
        break;
      }
      case Op::SetSize:
        ADD_FAILURE() << "a size set in a repair run: not modelled";
        break;
      case Op::Flush:
        cut.sure[e.path].data = live[e.path];
        pending[e.path].clear();
        break;
      case Op::FlushDirectory:
        break;
    }
  }
  // Names made and not flushed into their directory since.
  for (size_t i = 0; i < at; ++i) {
    const Event& e = events[i];
    if (e.op != Op::Create && e.op != Op::MakeDirectory) continue;
    bool flushed = false;
    for (size_t j = i + 1; j < at && !flushed; ++j)
      flushed = events[j].op == Op::FlushDirectory &&
                events[j].path == Parent(e.path);
    if (!flushed) cut.choices.emplace_back(true, e.path);
  }
  // The pieces of the writes since each file's last flush that change it.
  for (const auto& [path, writes] : pending) {
    const std::string& base = cut.sure[path].data;
    for (const Event* w : writes) {
      uint64_t end = w->offset + w->bytes.size();
      for (uint64_t from = w->offset; from < end;) {
        uint64_t next = std::min(end, (from / kSector + 1) * kSector);
        std::string bytes = w->bytes.substr(from - w->offset, next - from);
        if (from + bytes.size() > base.size() ||
            base.compare(from, bytes.size(), bytes) != 0)
          cut.choices.emplace_back(false, path, from, bytes);
        from = next;
      }
    }
  }
  return cut;
}

// The disk a power cut leaves with `taken` of the cut's choices.
std::map<std::string, FakeFile> StateOf(const Cut& cut,
                                        const std::vector<bool>& taken) {
  std::set<std::string> missing;
  for (size_t i = 0; i < cut.choices.size(); ++i)
    if (cut.choices[i].isName && !taken[i]) missing.insert(cut.choices[i].path);
  std::map<std::string, FakeFile> state;
  for (const auto& [path, file] : cut.sure) {
    // Gone with its own name, or with that of a directory above it.
    bool gone = false;
    for (std::string p = path; !gone && cut.madeHere.count(p); p = Parent(p))
      gone = missing.count(p) > 0;
    if (!gone) state[path] = file;
  }
  for (size_t i = 0; i < cut.choices.size(); ++i) {
    const Choice& c = cut.choices[i];
    if (c.isName || !taken[i]) continue;
    auto it = state.find(c.path);
    if (it == state.end()) continue;
    std::string& data = it->second.data;
    if (data.size() < c.offset + c.bytes.size())
      data.resize(c.offset + c.bytes.size());
    data.replace(c.offset, c.bytes.size(), c.bytes);
  }
  return state;
}

class Checker {
 public:
  explicit Checker(const Office& office) : office_(office) {}

  // Empty when the state keeps the promise; else what is wrong.
  std::string Check(const std::map<std::string, FakeFile>& state) {
    std::string wrong = Look(state);
    if (!wrong.empty()) return wrong;
    wrong = UndoFirst(state);
    if (!wrong.empty()) return wrong;
    return RunAgain(state);
  }

 private:
  static const std::string* Data(const std::map<std::string, FakeFile>& s,
                                 const std::string& path) {
    auto it = s.find(path);
    return it == s.end() || it->second.isDirectory ? nullptr
                                                   : &it->second.data;
  }

  // (a)
  std::string Look(const std::map<std::string, FakeFile>& state) {
    std::map<std::string, std::string> backups;  // the journal's, whole
    const std::string* journal = Data(state, office_.JournalPath());
    std::string wrong;
    for (const Json& line :
         journal ? JournalLines(*journal) : std::vector<Json>{}) {
      if (!line.is_object()) continue;
      std::string step = line.value("step", "");
      const OfficeLedger* ledger = Find(line.value("path", ""));
      if (!ledger) continue;
      const std::string* now = Data(state, ledger->path);
      if (step == "backed_up") {
        const std::string* backup =
            Data(state, office_.RunDirectory() + kPathSeparator +
                            line.value("backup", ""));
        if (!backup || *backup != ledger->original)
          return "backed_up names no whole backup of " + ledger->path;
        backups[ledger->path] = *backup;
      } else if (step == "checked" && (!now || *now != ledger->repaired)) {
        return "checked, yet not repaired: " + ledger->path;
      }
    }
    for (const OfficeLedger& ledger : office_.ledgers) {
      const std::string* now = Data(state, ledger.path);
      if (!now) return ledger.path + " is gone";
      if (*now != ledger.original && *now != ledger.repaired &&
          !backups.count(ledger.path))
        return ledger.path + " is changed with no backup to go back to";
    }
    return wrong;
  }

  const OfficeLedger* Find(const std::string& path) const {
    for (const OfficeLedger& ledger : office_.ledgers)
      if (ledger.path == path) return &ledger;
    return nullptr;
  }

  void Setup(FakePlatform& os,
             const std::map<std::string, FakeFile>& state) const {
    os.files = state;
    os.executablePath = office_.program;
    os.currentDirectory = office_.home;
    os.consoleLive = false;
    office_.PlayPerstam(os);
  }

  std::string AllAsTheyWere(FakePlatform& os, const std::string& when) {
    for (const OfficeLedger& ledger : office_.ledgers)
      if (os.files[ledger.path].data != ledger.original)
        return when + ": " + ledger.path + " is not as it was";
    return std::string();
  }

  // The undo's exit code, as 0 where the cut explains it: a journal line
  // the cut left half written ends the undo with 1 and is told; a journal
  // whose first line the cut took is no journal (2), and no file had been
  // touched before that line was on the disk (AllAsTheyWere shows it).
  static int Undo(FakePlatform& os, const std::string& journal) {
    int code = Kprnapraw(os, {"--undo=" + journal});
    bool damaged = os.console.find("Wierszy dziennika uszkodzonych") !=
                   std::string::npos;
    bool noJournal = os.console.find(" nie jest dziennikiem naprawy") !=
                     std::string::npos;
    if ((code == 1 && damaged) || (code == 2 && noJournal)) return 0;
    return code;
  }

  // (b)
  std::string UndoFirst(const std::map<std::string, FakeFile>& state) {
    FakePlatform os;
    Setup(os, state);
    if (!Data(state, office_.JournalPath()))
      return AllAsTheyWere(os, "no journal");
    int code = Undo(os, office_.JournalPath());
    if (code != 0) return "the undo ended with " + std::to_string(code);
    return AllAsTheyWere(os, "after the undo");
  }

  // (c)
  std::string RunAgain(const std::map<std::string, FakeFile>& state) {
    FakePlatform os;
    Setup(os, state);
    bool firstKept = Data(state, office_.JournalPath()) != nullptr;
    // The second run's directory is the first's name taken again when
    // that did not survive, else the next one.
    int second = os.files.count(office_.RunDirectory()) ? 2 : 1;
    int code = Repair(os, office_);
    bool anything = false;
    for (const OfficeLedger& ledger : office_.ledgers)
      anything = anything || state.at(ledger.path).data != ledger.repaired;
    if (code != 0) return "a second run ended with " + std::to_string(code);
    for (const OfficeLedger& ledger : office_.ledgers)
      if (os.files[ledger.path].data != ledger.repaired)
        return "a second run left " + ledger.path + " not repaired";
    if (anything) {
      code = Undo(os, office_.JournalPath(second));
      if (code != 0)
        return "the second run's undo ended with " + std::to_string(code);
    }
    if (firstKept) {
      code = Undo(os, office_.JournalPath());
      if (code != 0)
        return "the first run's undo after the second ended with " +
               std::to_string(code);
    }
    // Without the first journal nothing had been touched: the second
    // run's undo alone puts everything back.
    return AllAsTheyWere(os, "after both undos");
  }

  const Office& office_;
};

uint64_t HashOf(const std::map<std::string, FakeFile>& state) {
  std::string all;
  for (const auto& [path, file] : state) {
    all += path;
    all += '\0';
    all += file.isDirectory ? 'd' : 'f';
    all += std::to_string(file.data.size());
    all += '\0';
    all += file.data;
  }
  return std::hash<std::string>()(all);
}

TEST(RepairCrashStates, EveryStateOfASmallOfficeIsRecoverable) {
  unsigned long long seed = 20080615;
  if (const char* text = std::getenv("PERSTAM_CRASH_SEED"))
    seed = std::strtoull(text, nullptr, 10);
  std::printf("[  crash   ] seed %llu (PERSTAM_CRASH_SEED=%llu repeats it)\n",
              seed, seed);
  std::mt19937_64 rnd(seed);

  // Three clients, three entries each: the second entry lies across the
  // first sector boundary of each file, the third across the second.
  const Office office = SmallOffice(3, 3);
  RecordingFake os;
  office.Put(os);
  PlayRecordedPerstam(os);
  const std::map<std::string, FakeFile> before = os.files;
  ASSERT_EQ(0, Repair(os, office)) << os.console;
  for (const OfficeLedger& ledger : office.ledgers)
    ASSERT_EQ(ledger.repaired, os.files[ledger.path].data);

  Checker check(office);
  std::vector<size_t> cuts;
  for (size_t i = 0; i < os.events.size(); ++i)
    if (os.events[i].op == Op::Flush || os.events[i].op == Op::FlushDirectory)
      cuts.push_back(i);
  cuts.push_back(os.events.size());

  uint64_t tried = 0, failed = 0, sampledCuts = 0, mostChoices = 0;
  std::vector<std::string> faults;
  for (size_t at : cuts) {
    Cut cut = CutAt(before, os.events, at);
    size_t n = cut.choices.size();
    mostChoices = std::max<uint64_t>(mostChoices, n);
    std::unordered_set<uint64_t> seen;
    auto tryState = [&](const std::vector<bool>& taken) {
      std::map<std::string, FakeFile> state = StateOf(cut, taken);
      if (!seen.insert(HashOf(state)).second) return;
      ++tried;
      std::string wrong = check.Check(state);
      if (wrong.empty()) return;
      ++failed;
      if (faults.size() < 5) {
        std::string which;
        for (size_t i = 0; i < n; ++i)
          if (taken[i])
            which += " " + cut.choices[i].path +
                     (cut.choices[i].isName
                          ? std::string(" (name)")
                          : "@" + std::to_string(cut.choices[i].offset));
        faults.push_back("cut before event " + std::to_string(at) + ", with" +
                         which + ": " + wrong);
      }
    };
    std::vector<bool> taken(n);
    if (n <= kMaxBits) {
      for (uint64_t mask = 0; mask < (uint64_t{1} << n); ++mask) {
        for (size_t i = 0; i < n; ++i) taken[i] = mask >> i & 1;
        tryState(taken);
      }
    } else {
      ++sampledCuts;
      for (int s = 0; s < kSampled; ++s) {
        // None, all, and shares in between.
        double share = s == 0 ? 0.0 : s == 1 ? 1.0
                       : std::uniform_real_distribution<double>(0, 1)(rnd);
        std::bernoulli_distribution keep(share);
        for (size_t i = 0; i < n; ++i) taken[i] = keep(rnd);
        tryState(taken);
      }
    }
  }
  std::printf("[  crash   ] repair of 3 files: %zu events, %zu cuts (%llu "
              "sampled), at most %llu choices at a cut; %llu states tried, "
              "%llu failed\n",
              os.events.size(), cuts.size(),
              static_cast<unsigned long long>(sampledCuts),
              static_cast<unsigned long long>(mostChoices),
              static_cast<unsigned long long>(tried),
              static_cast<unsigned long long>(failed));
  EXPECT_EQ(0u, failed) << "seed " << seed;
  for (const std::string& f : faults) ADD_FAILURE() << f;
}

// The plan's lines (the run's start, each file planned, each passed over)
// go to the journal in one write, and are on the disk, all of them, before
// the first name the run makes for a backup: a cut at any moment from then
// on finds the whole plan. A cut before (the one write in pieces) is among
// the states above.
TEST(RepairCrashStates, ThePlansLinesAreOnTheDiskBeforeAnythingIsMade) {
  Office office = SmallOffice(3, 3);
  // A file the plan passes over: its line is the plan's too.
  office.Add("d", "2008K880.13", 2, 0, 77);
  RecordingFake os;
  office.Put(os);
  PlayRecordedPerstam(os);
  const std::map<std::string, FakeFile> before = os.files;
  ASSERT_EQ(1, Repair(os, office)) << os.console;
  const std::string journal = office.JournalPath();
  const std::string copies = Under(office.RunDirectory(), {"biuro"});
  size_t first = os.events.size(), writes = 0;
  for (size_t i = 0; i < os.events.size() && first == os.events.size(); ++i) {
    const Event& e = os.events[i];
    if ((e.op == Op::Create || e.op == Op::MakeDirectory) &&
        e.path.rfind(copies, 0) == 0)
      first = i;
    else if (e.op == Op::Write && e.path == journal)
      ++writes;
  }
  ASSERT_LT(first, os.events.size());
  EXPECT_EQ(1u, writes);
  Cut cut = CutAt(before, os.events, first);
  std::vector<std::string> steps;
  for (const Json& line : JournalLines(cut.sure[journal].data))
    steps.push_back(line.value("step", "") + " " + line.value("path", ""));
  EXPECT_EQ((std::vector<std::string>{
                "started ",
                "planned " + office.ledgers[0].path,
                "planned " + office.ledgers[1].path,
                "planned " + office.ledgers[2].path,
                "passed_over " + office.ledgers[3].path,
            }),
            steps);
  // Nor is the journal's own name left to chance.
  for (const Choice& choice : cut.choices)
    EXPECT_FALSE(choice.isName && journal.rfind(choice.path, 0) == 0)
        << choice.path;
}

// The power goes at any moment of an undo that puts the files back
// several at once: whatever the disk then holds, an undo of it puts every
// ledger back as it was.
TEST(RepairCrashStates, EveryStateOfAnUndoInFlightIsRecoverable) {
  const Office office = SmallOffice(3, 3);
  RecordingFake os;
  office.Put(os);
  PlayRecordedPerstam(os);
  ASSERT_EQ(0, Repair(os, office)) << os.console;
  const std::map<std::string, FakeFile> before = os.files;
  os.events.clear();
  // The files' put-backs under way together, and the journal's flushes
  // slow enough that lines of several files come while one is under way.
  os.beforeCall = [&](int, const std::string& what, const std::string& file) {
    // The first ledger opened waits for another file's call beside it.
    if (what == "open" && file.rfind(office.tree, 0) == 0)
      os.awaitCompany = "open";
  };
  const std::string journal = office.JournalPath();
  os.delay = [&](const std::string& what, const std::string& file) {
    return what == "flush" && file == journal ? 20000u : 0u;
  };
  os.maxInFlight = 0;
  ASSERT_EQ(0, Undo(os, office)) << os.console;
  EXPECT_LT(1, os.maxInFlight);
  for (const OfficeLedger& ledger : office.ledgers)
    ASSERT_EQ(ledger.original, os.files[ledger.path].data);

  std::vector<size_t> cuts;
  for (size_t i = 0; i < os.events.size(); ++i)
    if (os.events[i].op == Op::Flush || os.events[i].op == Op::FlushDirectory)
      cuts.push_back(i);
  cuts.push_back(os.events.size());
  uint64_t tried = 0;
  std::vector<std::string> faults;
  for (size_t at : cuts) {
    Cut cut = CutAt(before, os.events, at);
    size_t n = cut.choices.size();
    ASSERT_GE(kMaxBits, n) << "cut before event " << at;
    std::unordered_set<uint64_t> seen;
    std::vector<bool> taken(n);
    for (uint64_t mask = 0; mask < (uint64_t{1} << n); ++mask) {
      for (size_t i = 0; i < n; ++i) taken[i] = mask >> i & 1;
      std::map<std::string, FakeFile> state = StateOf(cut, taken);
      if (!seen.insert(HashOf(state)).second) continue;
      ++tried;
      FakePlatform again;
      again.files = state;
      again.executablePath = office.program;
      again.currentDirectory = office.home;
      again.consoleLive = false;
      int code = Undo(again, office);
      // A journal line the cut left half written is told, and ends the
      // undo with 1.
      bool damaged = again.console.find("Wierszy dziennika uszkodzonych") !=
                     std::string::npos;
      std::string wrong;
      if (code != 0 && !(code == 1 && damaged))
        wrong = "the undo ended with " + std::to_string(code);
      for (const OfficeLedger& ledger : office.ledgers)
        if (wrong.empty() && again.files[ledger.path].data != ledger.original)
          wrong = ledger.path + " is not as it was";
      if (!wrong.empty() && faults.size() < 5)
        faults.push_back("cut before event " + std::to_string(at) + ": " +
                         wrong + "\n" + again.console);
    }
  }
  std::printf("[  crash   ] undo of 3 files in flight: %zu events, %zu cuts, "
              "%llu states tried\n",
              os.events.size(), cuts.size(),
              static_cast<unsigned long long>(tried));
  for (const std::string& f : faults) ADD_FAILURE() << f;
}

}  // namespace
