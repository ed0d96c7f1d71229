// The batched conversion held to the per-entry one: both run through the
// fake platform with the same failures, and whatever the batched form
// leaves behind (exit code, console, file) must be something the per-entry
// form can leave behind too, wherever the console leads.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "ledger/entry.h"
#include "tests/fake_platform.h"
#include "tests/ledger_builder.h"
#include "tool/report.h"
#include "tool/restamp_loop.h"

namespace {

constexpr char kName[] = "2008K880.6";
constexpr uint8_t kMonth = 6;
constexpr uint16_t kYear = 2008;

// A fake that keeps every write's span.
class LoopFake : public FakePlatform {
 public:
  std::vector<std::pair<uint64_t, size_t>> writes;

  OsCode WriteAt(FileRef file, uint64_t offset, const void* buf, size_t n,
                 size_t* done) override {
    writes.emplace_back(offset, n);
    return FakePlatform::WriteAt(file, offset, buf, n, done);
  }
};

// One entry at a time: read it, show its dot, re-stamp it, write it back.
// This is the definition of a correct run, which the batched form is held
// to. The entry is re-stamped by the test kit's plain rule, not the tool's.
void RestampPerEntry(FileRef file, int32_t count, uint8_t month,
                     uint16_t year) {
  static char entry[kEntryBytes];
  Platform& os = Os();
  for (int32_t i = 0; i < count; ++i) {
    uint64_t offset = uint64_t{kEntryBytes} * static_cast<uint64_t>(i);
    size_t done;
    CheckIo(os.ReadAt(file, offset, entry, kEntryBytes, &done));
    if (done != kEntryBytes) RaiseInOutError(RecordFault::ReadBeyondEof);
    CheckIo(os.ConsoleWrite(ConsoleText::Program, ".", 1));
    const std::string after =
        Restamped(std::string(entry, kEntryBytes), month, year);
    after.copy(entry, kEntryBytes);
    OsCode written = os.WriteAt(file, offset, entry, kEntryBytes, &done);
    // A record that could not be stored whole is "disk full", whether the
    // system said so or just stopped short.
    if (written == kOsDiskFull) RaiseInOutError(RecordFault::DiskFull);
    CheckIo(written);
    if (done != kEntryBytes) RaiseInOutError(RecordFault::DiskFull);
  }
}

using Loop = std::function<void(FileRef, int32_t)>;

Loop PerEntry() {
  return [](FileRef f, int32_t count) {
    RestampPerEntry(f, count, kMonth, kYear);
  };
}

// The tool's own choice of batch, from what the fake says the console is.
Loop AsTheToolDoes() {
  return [](FileRef f, int32_t count) {
    RestampFile(f, count, kMonth, kYear);
  };
}

Loop Batched(int32_t batch) {
  return [batch](FileRef f, int32_t count) {
    RestampBatched(f, count, kMonth, kYear, batch);
  };
}

struct Outcome {
  int exitCode;
  std::string console;  // report location masked: the two forms differ there
  std::string data;
  int calls;
  std::vector<std::string> log;
  std::vector<std::pair<uint64_t, size_t>> writes;
};

struct Case {
  std::string data;
  bool live = true;
  bool terminal = true;
  int failAt = 0;
  FaultKind kind = FaultKind::Error;
  OsCode code = 1117;
  size_t shortBytes = FakePlatform::kHalf;
  std::set<int> failAlso = {};
};

Outcome RunLoop(const Loop& loop, const Case& s) {
  LoopFake os;
  os.consoleLive = s.live;
  os.outputTerminal = s.terminal;
  os.files[kName].data = s.data;
  os.failAt = s.failAt;
  os.faultKind = s.kind;
  os.faultCode = s.code;
  os.shortBytes = s.shortBytes;
  os.failAlso = s.failAlso;
  const int32_t count = static_cast<int32_t>(s.data.size() / kEntryBytes);
  int exitCode = RunToExit([&] {
    FileRef file;
    CheckIo(Os().Open(kName, kDefaultOpenMode, &file));
    loop(file, count);
    // The row of dots ends as the tool ends it, so that a failure just
    // after the loop has a place too.
    CheckIo(Os().ConsoleWrite(ConsoleText::Program, "\r\n", 2));
    EndProcess(0);
  });
  static const std::regex location(" at [0-9A-F]{8}\\.");
  return {exitCode, std::regex_replace(os.console, location, " at *."),
          os.files[kName].data, os.calls, os.callLog, os.writes};
}

// Whether `after` holds `converted` before byte `cut` and `before` from
// there on: the entries in front re-stamped, the rest untouched.
testing::AssertionResult ConvertedUpTo(const std::string& before,
                                       const std::string& converted,
                                       const std::string& after, size_t cut) {
  if (after.size() != before.size())
    return testing::AssertionFailure() << "the file changed size";
  if (after.compare(0, cut, converted, 0, cut) != 0)
    return testing::AssertionFailure() << "not all converted before " << cut;
  if (after.compare(cut, std::string::npos, before, cut) != 0)
    return testing::AssertionFailure() << "changed at or after " << cut;
  return testing::AssertionSuccess();
}

const FaultKind kKinds[] = {FaultKind::Error, FaultKind::Short,
                            FaultKind::ShortError};

// Everything the per-entry form can end in on one ledger, with any one of
// its calls failing in any way with the given code, or none.
class PerEntryOutcomes {
 public:
  PerEntryOutcomes(const std::string& data, OsCode code) {
    Case s{data};
    s.code = code;
    clean_ = RunLoop(PerEntry(), s);
    int calls = clean_.calls;
    Add(clean_);
    for (int n = 1; n <= calls; ++n)
      for (FaultKind kind : kKinds) {
        s.failAt = n;
        s.kind = kind;
        Add(RunLoop(PerEntry(), s));
      }
  }

  bool Contains(const Outcome& o) const {
    return exact_.count({o.exitCode, o.console, Hash(o.data)}) > 0;
  }

  // The one outcome of a run that nothing disturbs.
  const Outcome& Clean() const { return clean_; }

 private:
  static size_t Hash(const std::string& s) { return std::hash<std::string>()(s); }

  void Add(const Outcome& o) {
    exact_.insert({o.exitCode, o.console, Hash(o.data)});
  }

  std::set<std::tuple<int, std::string, size_t>> exact_;
  Outcome clean_;
};

// Fails every call of the batched form in turn, in every way, and checks
// each outcome against the per-entry form's.
void HoldLoopToPerEntry(const std::string& data, const Loop& loop,
                        const std::string& what, bool live, bool terminal,
                        const PerEntryOutcomes& reference, OsCode code) {
  Case s{data, live, terminal};
  s.code = code;
  Outcome clean = RunLoop(loop, s);
  // Undisturbed, exactly the per-entry run's end: not merely one that some
  // failure could also have left.
  ASSERT_EQ(reference.Clean().exitCode, clean.exitCode);
  ASSERT_EQ(reference.Clean().console, clean.console);
  ASSERT_TRUE(reference.Clean().data == clean.data) << "a clean run differs";
  ASSERT_EQ(0, clean.exitCode);
  ASSERT_EQ(std::string(data.size() / kEntryBytes, '.') + "\r\n",
            clean.console);
  ASSERT_TRUE(Restamped(data, kMonth, kYear) == clean.data);
  for (int n = 1; n <= clean.calls; ++n) {
    for (FaultKind kind : kKinds) {
      s.failAt = n;
      s.kind = kind;
      Outcome o = RunLoop(loop, s);
      EXPECT_TRUE(reference.Contains(o))
          << what << (live ? ", live" : ", not live")
          << (terminal ? ", terminal" : ", no terminal")
          << ", call " << n << " (" << clean.log[n - 1] << ") failing as "
          << static_cast<int>(kind) << " with " << code
          << ": no per-entry run ends so; console " << o.console;
    }
  }
}

void HoldToPerEntry(const std::string& data, int32_t batch, bool live,
                    const PerEntryOutcomes& reference, OsCode code) {
  HoldLoopToPerEntry(data, Batched(batch),
                     "batch " + std::to_string(batch), live, true, reference,
                     code);
}

// What standard output leads to, as the platform tells it.
struct ConsoleKind {
  const char* name;
  bool terminal;
  bool live;
};
const ConsoleKind kConsoles[] = {
    {"terminal", true, true}, {"pipe", false, true}, {"file", false, false}};

TEST(RestampBatched, EveryFailureEndsAsOneEntryAtATimeWould) {
  // Batch sizes at random (seeded), plus the edges: one entry, the whole
  // file, more than the file.
  const int kEntries = 37;
  const std::string data = RandomLedger(kEntries, 123, 6);
  std::mt19937 rnd(2008);
  std::vector<int32_t> batches = {1, 2, kEntries, kEntries + 5};
  for (int i = 0; i < 4; ++i) batches.push_back(3 + rnd() % (kEntries - 3));
  for (OsCode code : {OsCode{1117}, kOsDiskFull}) {
    PerEntryOutcomes reference(data, code);
    for (int32_t batch : batches)
      for (bool live : {true, false}) {
        SCOPED_TRACE(testing::Message() << "batch " << batch << " live "
                                        << live << " code " << code);
        HoldToPerEntry(data, batch, live, reference, code);
      }
  }
}

TEST(RestampBatched, FailuresAroundAnEntryWrittenOnItsOwn) {
  // Entry 215 has a page boundary through its dates, so a full batch is
  // written in three pieces; failures in and between them must end alike.
  const std::string data = RandomLedger(220, 123, 9);
  PerEntryOutcomes reference(data, 1117);
  for (int32_t batch : {kBatchEntries, 100})
    for (bool live : {true, false}) {
      SCOPED_TRACE(testing::Message() << "batch " << batch << " live " << live);
      HoldToPerEntry(data, batch, live, reference, 1117);
    }
}

TEST(RestampFile, EveryFailureEndsAsOneEntryAtATimeWouldWhateverTheConsole) {
  // The tool's own batches: on a terminal 1 or 2 entries here, elsewhere
  // the full batch, which takes the 220 entries in one read and writes
  // entry 215, cut by a page boundary, on its own.
  for (int entries : {37, 220}) {
    const std::string data = RandomLedger(entries, 123, 7);
    for (OsCode code : {OsCode{1117}, kOsDiskFull}) {
      if (entries == 220 && code == kOsDiskFull) continue;
      PerEntryOutcomes reference(data, code);
      for (const ConsoleKind& console : kConsoles) {
        SCOPED_TRACE(testing::Message() << entries << " entries, "
                                        << console.name << ", code " << code);
        HoldLoopToPerEntry(data, AsTheToolDoes(), console.name, console.live,
                           console.terminal, reference, code);
      }
    }
  }
}

TEST(RestampFile, FullBatchesWhereNoTerminalIsAndDotsAsBefore) {
  // Calls on the data file and on the console for a file of 100 entries
  // and one of 220 (entry 215 is cut by a page boundary through its
  // dates), for each console; the bytes shown are the same for all.
  struct Want {
    const char* console;
    int entries;
    long reads, writes, consoleWrites;
  };
  const Want wants[] = {
      {"terminal", 100, 100, 100, 100},
      {"pipe", 100, 1, 1, 100},
      {"file", 100, 1, 1, 2},
      // Two entries a batch; the batch of 214 and 215 takes two writes.
      {"terminal", 220, 110, 111, 220},
      {"pipe", 220, 1, 3, 220},
      {"file", 220, 1, 3, 2},
  };
  for (const Want& want : wants) {
    const ConsoleKind* console = nullptr;
    for (const ConsoleKind& c : kConsoles)
      if (std::string(c.name) == want.console) console = &c;
    ASSERT_NE(nullptr, console);
    SCOPED_TRACE(testing::Message() << want.entries << " entries, "
                                    << want.console);
    const std::string data = RandomLedger(want.entries, 123, 2);
    Case s{data, console->live, console->terminal};
    Outcome o = RunLoop(AsTheToolDoes(), s);
    ASSERT_EQ(0, o.exitCode);
    EXPECT_EQ(std::string(static_cast<size_t>(want.entries), '.') + "\r\n",
              o.console);
    EXPECT_TRUE(Restamped(data, kMonth, kYear) == o.data);
    EXPECT_EQ(want.reads, std::count(o.log.begin(), o.log.end(), "read"));
    EXPECT_EQ(want.writes, std::count(o.log.begin(), o.log.end(), "write"));
    // The line end after the dots is a console write too.
    EXPECT_EQ(want.consoleWrites + 1,
              std::count(o.log.begin(), o.log.end(), "console"));
  }
}

TEST(RestampBatched, WritesWholeEntriesAndNeverAcrossCutDates) {
  const int kEntries = 1000;
  const std::string data = RandomLedger(kEntries, 123, 3);
  for (int32_t batch : {kBatchEntries, 100, 7}) {
    LoopFake os;
    os.files[kName].data = data;
    int exitCode = RunToExit([&] {
      FileRef file;
      CheckIo(Os().Open(kName, kDefaultOpenMode, &file));
      RestampBatched(file, kEntries, kMonth, kYear, batch);
      EndProcess(0);
    });
    ASSERT_EQ(0, exitCode);
    EXPECT_EQ(RunLoop(PerEntry(), Case{data}).data, os.files[kName].data);
    uint64_t next = 0;
    for (auto [offset, n] : os.writes) {
      EXPECT_EQ(next, offset) << "writes go in order, each entry once";
      EXPECT_EQ(0u, n % kEntryBytes);
      next = offset + n;
      // A 4 KiB boundary strictly inside the span may fall inside the
      // dates of an entry only when that entry is all the write holds.
      for (uint64_t b = (offset / 4096 + 1) * 4096; b < offset + n; b += 4096) {
        uint64_t inEntry = b % kEntryBytes;
        bool cutsDates = inEntry > kDateOffsets[0] &&
                         inEntry < kDateOffsets[4] + 4;
        EXPECT_TRUE(!cutsDates || n == kEntryBytes)
            << "a write of " << n / kEntryBytes << " entries at entry "
            << offset / kEntryBytes << " spans a cut through entry "
            << b / kEntryBytes;
      }
    }
    EXPECT_EQ(uint64_t{kEntries} * kEntryBytes, next);
    // A full batch costs no more than three writes.
    EXPECT_LE(os.writes.size(), size_t{3} * ((kEntries + batch - 1) / batch));
  }
  EXPECT_TRUE(PageBoundaryCutsDates(215));
  EXPECT_FALSE(PageBoundaryCutsDates(214));
  EXPECT_TRUE(PageBoundaryCutsDates(215 + 256));
}

TEST(RestampBatched, AnEntryWrittenInTwoPartsStopsAnywhereAndARerunFinishes) {
  // Period month 0. Entry 23's second date, day 0 of July of year 0, is cut
  // by the sector boundary at byte 9216 between its month and its year:
  // its new front (day 0, month 0) over its old year (0) would read as no
  // date. So the entry goes in two writes with a flush between, the part
  // from byte 9216 first; wherever the run stops, that date is never empty
  // and a second run finishes the job.
  std::string data = RandomLedger(24, 50, 16);
  data.replace(23 * kEntryBytes + kDateOffsets[1], 4,
               std::string("\x00\x07\x00\x00", 4));
  const std::string converted = Restamped(data, 0, 2008);
  const Loop loop = [](FileRef f, int32_t count) {
    RestampBatched(f, count, 0, 2008, 1);
  };
  const Outcome clean = RunLoop(loop, Case{data});
  ASSERT_EQ(0, clean.exitCode);
  ASSERT_EQ(converted, clean.data);
  ASSERT_LE(3u, clean.writes.size());
  EXPECT_EQ((std::pair<uint64_t, size_t>{9216, 384}),
            clean.writes[clean.writes.size() - 2]);
  EXPECT_EQ((std::pair<uint64_t, size_t>{9200, 16}), clean.writes.back());
  // Its dot, its two writes and the flush, the line end.
  const std::vector<std::string> tail(clean.log.end() - 5, clean.log.end());
  EXPECT_EQ((std::vector<std::string>{"console", "write", "flush", "write",
                                      "console"}),
            tail);
  for (int n = 1; n <= clean.calls; ++n) {
    for (FaultKind kind : kKinds) {
      Case s{data};
      s.failAt = n;
      s.kind = kind;
      Outcome o = RunLoop(loop, s);
      SCOPED_TRACE(testing::Message() << "call " << n << " ("
                                      << clean.log[n - 1] << ") failing as "
                                      << static_cast<int>(kind));
      EXPECT_TRUE(o.exitCode == 1 || o.data == converted) << o.console;
      EXPECT_NE(std::string(4, '\0'),
                o.data.substr(23 * kEntryBytes + kDateOffsets[1], 4));
      EXPECT_EQ(converted, RunLoop(loop, Case{o.data}).data);
    }
  }
}

TEST(RestampBatched, DotsGoOutPerEntryOnALiveConsoleAndPerBatchElsewhere) {
  const std::string data = RandomLedger(600, 123, 4);
  for (bool live : {true, false}) {
    LoopFake os;
    os.consoleLive = live;
    os.files[kName].data = data;
    RunToExit([&] {
      FileRef file;
      CheckIo(Os().Open(kName, kDefaultOpenMode, &file));
      RestampBatched(file, 600, kMonth, kYear, BatchEntriesFor(600, true));
      EndProcess(0);
    });
    EXPECT_EQ(std::string(600, '.'), os.console);
    long consoleWrites =
        std::count(os.callLog.begin(), os.callLog.end(), "console");
    // Six entries a batch: the first dot before the write, the rest after.
    EXPECT_EQ(live ? 600 : 200, consoleWrites) << "live " << live;
  }
  EXPECT_EQ(1, BatchEntriesFor(0, true));
  EXPECT_EQ(1, BatchEntriesFor(199, true));
  EXPECT_EQ(2, BatchEntriesFor(200, true));
  EXPECT_EQ(256, BatchEntriesFor(INT32_MAX, true));
  for (int32_t count : {0, 1, 199, 25600, INT32_MAX})
    EXPECT_EQ(256, BatchEntriesFor(count, false)) << count;
}

TEST(RestampBatched, AReadThatStopsEarlyStillConvertsTheEntriesItDelivered) {
  // The second read of ten entries delivers five and fails: those five are
  // converted and shown before the report, as one read per entry would
  // have converted them before failing on the sixth.
  const std::string data = RandomLedger(30, 123, 8);
  const std::string converted = RunLoop(PerEntry(), Case{data}).data;
  for (FaultKind kind : {FaultKind::ShortError, FaultKind::Short}) {
    Case s{data};
    s.failAt = 1 + 3 + 9 + 1;  // open; the first batch; the second read
    s.kind = kind;
    Outcome o = RunLoop(Batched(10), s);
    ASSERT_EQ("read", o.log[s.failAt - 1]);
    EXPECT_EQ(1, o.exitCode);
    EXPECT_EQ(std::string(15, '.') +
                  "Exception EInOutError in module perstam at *.\r\n" +
                  (kind == FaultKind::Short ? "Read beyond end of file."
                                            : "I/O error 1117."),
              o.console);
    EXPECT_TRUE(ConvertedUpTo(data, converted, o.data, 15 * kEntryBytes));
  }
}

TEST(RestampBatched, AWriteThatStopsShortEndsAsOneEntryAtATimeWould) {
  // The second batch's write of ten entries stores `moved` bytes and
  // reports success: entry 10 could not be stored whole, so it is "disk
  // full" there, never a write tried again.
  const std::string data = RandomLedger(30, 123, 8);
  const std::string converted = RunLoop(PerEntry(), Case{data}).data;
  for (size_t moved : {size_t{0}, size_t{17}}) {
    Case s{data};
    s.failAt = 1 + 3 + 9 + 3;  // open; the first batch; read, dot, write
    s.kind = FaultKind::Short;
    s.shortBytes = moved;
    Outcome o = RunLoop(Batched(10), s);
    ASSERT_EQ("write", o.log[s.failAt - 1]);
    EXPECT_EQ(1, o.exitCode) << moved;
    EXPECT_EQ(std::string(11, '.') +
                  "Exception EInOutError in module perstam at *.\r\n"
                  "Disk full.",
              o.console);
    const size_t cut = 10 * kEntryBytes + moved;
    EXPECT_TRUE(ConvertedUpTo(data, converted, o.data, cut)) << moved;
  }
}

TEST(RestampBatched, DotsCutShortAfterAFailedWritePutBackWhatTheyDidNotShow) {
  // Into a file: the second batch's write stores five entries and 17 bytes
  // of the sixth, then the one write of their five dots shows two. One
  // entry at a time would have stopped at the dot of entry 13.
  const std::string data = RandomLedger(30, 123, 6);
  const std::string converted = RunLoop(PerEntry(), Case{data}).data;
  Case s{data, false};
  s.failAt = 1 + 4 + 3;  // open; the first batch; read, dot, write
  s.failAlso = {s.failAt + 1};
  s.kind = FaultKind::Short;
  s.shortBytes = 5 * kEntryBytes + 17;
  Outcome o = RunLoop(Batched(10), s);
  ASSERT_EQ("write", o.log[s.failAt - 1]);
  ASSERT_EQ("console", o.log[s.failAt]);
  EXPECT_EQ(std::string(13, '.') + "Exception EInOutError in module perstam "
                                    "at *.\r\nI/O error 1117.",
            o.console);
  EXPECT_TRUE(ConvertedUpTo(data, converted, o.data, 13 * kEntryBytes));
}

TEST(RestampBatched, LiveConsoleFailingAfterTheWritePutsTheRestBack) {
  // Ten entries a batch; the console dies on the dot of entry 13, after the
  // second batch was stored: entries 13 to 19 go back as they were.
  const std::string data = RandomLedger(30, 123, 5);
  const std::string converted = RunLoop(PerEntry(), Case{data}).data;
  Case s{data};
  // Open; read, dot, write and nine dots; read, dot, write, dots 11 to 13.
  s.failAt = 1 + 3 + 9 + 3 + 3;
  s.code = 109;
  Outcome o = RunLoop(Batched(10), s);
  ASSERT_EQ("console", o.log[s.failAt - 1]);
  EXPECT_EQ(1, o.exitCode);
  EXPECT_EQ(std::string(13, '.') + "Exception EInOutError in module perstam "
                                    "at *.\r\nI/O error 109.",
            o.console);
  EXPECT_TRUE(ConvertedUpTo(data, converted, o.data, 13 * kEntryBytes));
  // Put back last one first, one entry per write.
  std::vector<std::string> after(o.log.begin() + s.failAt, o.log.end());
  EXPECT_EQ(std::vector<std::string>(7, "write"), after);
  ASSERT_LE(7u, o.writes.size());
  for (size_t k = 1; k <= 7; ++k)
    EXPECT_EQ((20 - k) * kEntryBytes, o.writes[o.writes.size() - 8 + k].first);

  // A second fault in the put-back stops it there: entry 19 - k + 1 is the
  // one it stopped at (unchanged or its front put back), and the converted
  // entries are still all in front of it.
  struct Second {
    FaultKind kind;
    size_t moved;
  };
  for (Second second : {Second{FaultKind::Error, 0}, Second{FaultKind::Short, 0},
                        Second{FaultKind::Short, 12},
                        Second{FaultKind::ShortError, 12}}) {
    for (int k = 1; k <= 7; ++k) {
      SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(second.kind)
                                      << ", " << second.moved
                                      << " bytes, put-back write " << k);
      Case twice = s;
      twice.failAlso = {s.failAt + k};
      twice.kind = second.kind;
      twice.shortBytes = second.moved;
      Outcome t = RunLoop(Batched(10), twice);
      EXPECT_EQ(o.console, t.console);
      const size_t stopped = static_cast<size_t>(20 - k) * kEntryBytes;
      const size_t cut = stopped + second.moved;
      EXPECT_EQ(data.substr(stopped, second.moved),
                t.data.substr(stopped, second.moved));
      EXPECT_EQ(converted.substr(0, stopped), t.data.substr(0, stopped));
      EXPECT_EQ(converted.substr(cut, stopped + kEntryBytes - cut),
                t.data.substr(cut, stopped + kEntryBytes - cut));
      EXPECT_EQ(data.substr(stopped + kEntryBytes),
                t.data.substr(stopped + kEntryBytes));
    }
  }
}

}  // namespace
