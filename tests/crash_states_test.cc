// What the disk may hold when the power goes at any moment of a run, and
// what a second run makes of it.
//
// A whole run (start-up and conversion) goes through a fake platform that
// records every write to the ledger, with its bytes, and every flush. A
// power cut keeps the file as the last flush left it plus any subset of
// the writes made since, in any order, and a write may be torn at any
// 512-byte sector boundary inside it, keeping any subset of its sectors.
// The writes between two flushes never overlap (checked), so a crash state
// is the file at the last flush with any subset of the pieces those writes
// make when cut at the sector boundaries. A cut at an earlier moment of the
// same interval only has fewer writes to choose from, so the subsets of the
// whole interval cover every moment in it.
//
// For every state:
//  (a) the dates the date rule (MarkDate, as the preview marks dates) says
//      the re-stamp would change, and so the entries it counts as still to
//      do, are exactly those that differ from the test's own re-stamped
//      bytes; and every date is the old one,
//      the new one, or one torn at a sector boundary inside it (the front
//      of one, the rest of the other);
//  (b) a second run ends with "Koniec." and leaves the file byte for byte
//      as a clean run does;
//  (c) no byte outside the dates of the whole entries has changed: not
//      around the dates, not past the last whole entry, not the size.
//
// How many states. A piece whose bytes are those the file already holds
// (the bytes around the dates are written back as they were) leaves a
// state as it is, so only the pieces that change a byte are chosen from,
// and each distinct crash state is built exactly once: every subset of
// them. The small ledgers have one such piece per entry, two where a
// sector boundary cuts its dates, and are done exhaustively, with a bound
// of 2^16 states per interval that the test checks rather than assumes. The
// 10,000-entry ledger is sampled: a random moment of the run, a random
// share, and that share of the pieces written before it, drawn from a
// printed seed (PERSTAM_CRASH_SEED sets another).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/tdata.h"
#include "ledger/day_check.h"
#include "platform/open_mode.h"
#include "startup/startup.h"
#include "tests/fake_platform.h"
#include "tests/ledger_builder.h"
#include "tool/restamp.h"

namespace {

constexpr uint64_t kSector = 512;
constexpr size_t kMaxChosen = 16;  // exhaustive: at most 2^16 states

// A write as the run made it.
struct Write {
  uint64_t offset;
  std::string bytes;
};

// The file as a flush (or the start of the run) left it, and the writes
// made after it, up to the next flush.
struct Interval {
  std::string flushed;
  std::vector<Write> writes;
};

// A sector's part of a write: it reaches the disk whole or not at all.
struct Piece {
  uint64_t offset;
  std::string bytes;
  size_t write;  // which write of its interval it belongs to
};

// Records the writes to the ledger and the flushes, between the intervals.
class RecordingFake : public FakePlatform {
 public:
  explicit RecordingFake(const std::string& name) : name_(name) {}
  std::vector<Interval> intervals;

  OsCode WriteAt(FileRef file, uint64_t offset, const void* buf, size_t n,
                 size_t* done) override {
    OsCode code = FakePlatform::WriteAt(file, offset, buf, n, done);
    if (callFiles.back() == name_)
      intervals.back().writes.push_back(
          {offset, std::string(static_cast<const char*>(buf), *done)});
    return code;
  }

  OsCode Flush(FileRef file) override {
    OsCode code = FakePlatform::Flush(file);
    if (code == kOsOk && callFiles.back() == name_)
      intervals.push_back({files[name_].data, {}});
    return code;
  }

 private:
  std::string name_;
};

// One ledger and period to crash.
struct Case {
  const char* what;
  const char* name;  // gives the period
  uint8_t month;
  uint16_t year;
  int entries;
  size_t tail;
  unsigned seed;
  int convertedBefore;  // entries re-stamped by an earlier run already
  // Dates put in by hand: entry, date (0 to 4), its four bytes.
  int oddEntry = -1;
  int oddDate = 0;
  const char* oddBytes = nullptr;
  bool cutsDates = false;  // a sector boundary cuts a date that changes
};

// The console of a finished run over `count` entries, as code page 852
// bytes.
std::string CleanConsole(const std::string& name, int count) {
  return "Konwertuj\xA9 dane z " + name + ". Ilo\x98\x86 pozycji " +
         std::to_string(count) + "\r\n" + std::string(count, '.') +
         "\r\nKoniec.\r\n";
}

// Runs the whole program on `data` (moved in and back out) through `os`.
int RunPerstam(FakePlatform& os, const std::string& name, std::string& data) {
  os.arguments = {name};
  os.files[name].data = std::move(data);
  OpenMode = kDefaultOpenMode;  // as a fresh process has it
  int code = RunToExit([] {
    RunStartup();
    PerstamMain();
  });
  data = std::move(os.files[name].data);
  return code;
}

// The pieces of an interval's writes that change a byte of the file as it
// stood at the interval's start.
std::vector<Piece> ChangingPieces(const Interval& in, size_t* allPieces) {
  std::vector<Piece> pieces;
  *allPieces = 0;
  for (size_t w = 0; w < in.writes.size(); ++w) {
    const Write& write = in.writes[w];
    uint64_t end = write.offset + write.bytes.size();
    for (uint64_t at = write.offset; at < end;) {
      uint64_t next = std::min(end, (at / kSector + 1) * kSector);
      Piece p{at, write.bytes.substr(at - write.offset, next - at), w};
      ++*allPieces;
      if (in.flushed.compare(at, p.bytes.size(), p.bytes) != 0)
        pieces.push_back(std::move(p));
      at = next;
    }
  }
  return pieces;
}

// Whether the writes of an interval stay inside the file and overlap
// nowhere: the condition for a subset of them to be a crash state.
testing::AssertionResult Disjoint(const Interval& in) {
  std::vector<std::pair<uint64_t, uint64_t>> spans;
  for (const Write& w : in.writes) {
    if (w.offset + w.bytes.size() > in.flushed.size())
      return testing::AssertionFailure() << "a write past the end at "
                                         << w.offset;
    spans.emplace_back(w.offset, w.offset + w.bytes.size());
  }
  std::sort(spans.begin(), spans.end());
  for (size_t i = 1; i < spans.size(); ++i)
    if (spans[i].first < spans[i - 1].second)
      return testing::AssertionFailure()
             << "writes overlap at " << spans[i].first;
  return testing::AssertionSuccess();
}

// Checks crash states of one ledger against (a), (b) and (c).
class Checker {
 public:
  Checker(const Case& c, const std::string& before)
      : case_(c),
        before_(before),
        after_(Restamped(before, c.month, c.year)),
        console_(CleanConsole(c.name, c.entries)) {
    // The rule's verdict on each old and each new date, once: a state's
    // date that is one of them gets the same verdict on the same bytes.
    for (size_t e = 0; e + kEntryBytes <= before_.size(); e += kEntryBytes)
      for (size_t offset : kDateOffsets) {
        oldChanges_.push_back(RuleChanges(before_.data() + e + offset));
        newChanges_.push_back(RuleChanges(after_.data() + e + offset));
      }
  }

  const std::string& after() const { return after_; }
  const std::string& console() const { return console_; }

  // An empty text when the state holds; else what is wrong with it.
  std::string Check(std::string& state) {
    std::string fault = Look(state);
    if (fault.empty()) fault = RunAgain(state);
    return fault;
  }

  uint64_t tornDates = 0;
  uint64_t entriesLeft = 0;  // summed over the states

 private:
  // The rule's verdict on a date: does the re-stamp change it?
  bool RuleChanges(const char* date) const {
    return MarkDate(LoadDate(reinterpret_cast<const unsigned char*>(date)),
                    case_.month, case_.year)
        .changes;
  }

  // (a) and (c), on the state as it is.
  std::string Look(const std::string& state) {
    if (state.size() != before_.size()) return "the size changed";
    const char* s = state.data();
    const char* was = before_.data();
    const char* now = after_.data();
    const size_t whole = static_cast<size_t>(case_.entries) * kEntryBytes;
    if (std::memcmp(s + whole, was + whole, state.size() - whole) != 0)
      return "a byte past the last whole entry changed";
    size_t date = 0;  // the dates counted from the start of the file
    for (size_t e = 0; e < whole; e += kEntryBytes) {
      size_t from = e;
      bool differs = false;  // the test's own count: dates not yet new
      bool byRule = false;   // what the date rule says of the same dates
      for (size_t offset : kDateOffsets) {
        size_t at = e + offset;
        if (at > from && std::memcmp(s + from, was + from, at - from) != 0)
          return "a byte around the dates of entry " +
                 std::to_string(e / kEntryBytes) + " changed";
        from = at + 4;
        bool changes;
        const bool isNew = SameDate(s + at, now + at);
        if (isNew) {
          changes = newChanges_[date];
        } else if (SameDate(s + at, was + at)) {
          changes = oldChanges_[date];
          differs = true;
        } else {
          if (!Torn(at, state, before_, after_))
            return "the date at byte " + std::to_string(at) +
                   " is neither old, new nor torn at a sector boundary";
          ++tornDates;
          changes = RuleChanges(s + at);
          differs = true;
        }
        if (changes != !isNew)
          return "the date at byte " + std::to_string(at) +
                 (changes ? " is new, the rule would change it"
                          : " is not new, the rule would leave it");
        byRule = byRule || changes;
        ++date;
      }
      size_t end = e + kEntryBytes;
      if (std::memcmp(s + from, was + from, end - from) != 0)
        return "a byte after the dates of entry " +
               std::to_string(e / kEntryBytes) + " changed";
      if (differs != byRule)
        return "entry " + std::to_string(e / kEntryBytes) +
               (differs ? " still needs the re-stamp, the rule says not"
                        : " is done, the rule says it is not");
      entriesLeft += differs;
    }
    return std::string();
  }

  static bool SameDate(const char* a, const char* b) {
    uint32_t x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    return x == y;
  }

  // A date cut by a sector boundary: the front of one, the rest of the
  // other.
  static bool Torn(size_t at, const std::string& state,
                   const std::string& was, const std::string& now) {
    size_t boundary = (at / kSector + 1) * kSector;
    if (boundary >= at + 4) return false;
    std::string got = state.substr(at, 4);
    std::string a = was.substr(at, 4);
    std::string b = now.substr(at, 4);
    size_t cut = boundary - at;
    return got == a.substr(0, cut) + b.substr(cut) ||
           got == b.substr(0, cut) + a.substr(cut);
  }

  // (b): a second run, and the file as a clean run leaves it.
  std::string RunAgain(std::string& state) {
    FakePlatform os;
    os.consoleLive = false;  // the dots of a batch in one write: faster
    int code = RunPerstam(os, case_.name, state);
    if (code != 0) return "a second run ended with " + std::to_string(code);
    if (os.console != console_) return "a second run showed " + os.console;
    if (state != after_) return "a second run left another file";
    return std::string();
  }

  const Case case_;
  const std::string before_;
  const std::string after_;
  const std::string console_;
  std::vector<bool> oldChanges_, newChanges_;
};

// The ledger of a case: random bytes, July dates (random years, so that a
// torn year shows), the first `convertedBefore` entries re-stamped already.
std::string LedgerOf(const Case& c) {
  std::string data = RandomLedger(c.entries, c.tail, c.seed);
  std::string done = Restamped(data, c.month, c.year);
  size_t front = static_cast<size_t>(c.convertedBefore) * kEntryBytes;
  std::string ledger = done.substr(0, front) + data.substr(front);
  if (c.oddEntry >= 0)
    ledger.replace(c.oddEntry * kEntryBytes + kDateOffsets[c.oddDate], 4,
                   c.oddBytes, 4);
  return ledger;
}

// A clean run, recorded; checks that it did its job.
std::vector<Interval> Record(const Case& c, const Checker& check,
                             const std::string& before) {
  RecordingFake os(c.name);
  os.intervals.push_back({before, {}});
  std::string data = before;
  int code = RunPerstam(os, c.name, data);
  EXPECT_EQ(0, code) << os.console;
  EXPECT_EQ(check.console(), os.console);
  EXPECT_EQ(check.after(), data);
  // After the last flush nothing is written (the file is closed).
  EXPECT_TRUE(os.intervals.back().writes.empty());
  return os.intervals;
}

struct Tally {
  uint64_t states = 0;
  uint64_t failed = 0;
  std::vector<std::string> faults;  // the first few

  void Add(const std::string& fault, const std::string& which) {
    ++states;
    if (fault.empty()) return;
    ++failed;
    if (faults.size() < 5) faults.push_back(which + ": " + fault);
  }
};

std::string Describe(const std::vector<Piece>& pieces,
                     const std::vector<size_t>& chosen) {
  std::string text = "pieces at";
  for (size_t i : chosen) {
    text += ' ';
    text += std::to_string(pieces[i].offset);
  }
  return text;
}

void Apply(std::string& state, const Piece& p) {
  state.replace(p.offset, p.bytes.size(), p.bytes);
}

// Every crash state of a small ledger.
void Exhaustive(const Case& c) {
  SCOPED_TRACE(c.what);
  const std::string before = LedgerOf(c);
  Checker check(c, before);
  std::vector<Interval> intervals = Record(c, check, before);
  Tally tally;
  size_t written = 0, changing = 0;
  for (const Interval& in : intervals) {
    ASSERT_TRUE(Disjoint(in));
    size_t all = 0;
    std::vector<Piece> pieces = ChangingPieces(in, &all);
    written += all;
    changing += pieces.size();
    ASSERT_LE(pieces.size(), kMaxChosen) << "too many to try them all";
    for (uint64_t mask = 0; mask < (uint64_t{1} << pieces.size()); ++mask) {
      std::string state = in.flushed;
      std::vector<size_t> chosen;
      for (size_t i = 0; i < pieces.size(); ++i)
        if (mask >> i & 1) {
          Apply(state, pieces[i]);
          chosen.push_back(i);
        }
      std::string fault = check.Check(state);
      tally.Add(fault, fault.empty() ? "" : Describe(pieces, chosen));
    }
  }
  std::printf("[  crash   ] %s: %zu pieces written, %zu change a byte; "
              "%llu states tried, %llu failed, %llu torn dates seen\n",
              c.what, written, changing,
              static_cast<unsigned long long>(tally.states),
              static_cast<unsigned long long>(tally.failed),
              static_cast<unsigned long long>(check.tornDates));
  EXPECT_EQ(0u, tally.failed);
  for (const std::string& f : tally.faults) ADD_FAILURE() << f;
  if (c.cutsDates) {
    EXPECT_LT(0u, check.tornDates) << "no date was torn";
  }
}

TEST(CrashStates, EveryStateOfASmallLedgerConverges) {
  // 2008K880.6: June 2008. The entries are written one by one at these
  // sizes; entry 10 is the one across the first 4 KiB boundary. In the
  // 24-entry ledger a sector boundary (byte 9216) cuts the second date of
  // entry 23 between its month and its year; the entries before 21 are
  // already converted, which keeps the states few.
  const Case kCases[] = {
      {"1 entry, no tail", "2008K880.6", 6, 2008, 1, 0, 11, 0},
      {"2 entries, 399-byte tail", "2008K880.6", 6, 2008, 2, 399, 12, 0},
      {"11 entries across 4 KiB, 150-byte tail", "2008K880.6", 6, 2008, 11,
       150, 13, 0},
      {"12 entries across 4 KiB, 1-byte tail", "2008K880.6", 6, 2008, 12, 1,
       14, 0},
      {"24 entries, 21 done, a sector through entry 23's dates",
       "2008K880.6", 6, 2008, 24, 77, 16, 21, -1, 0, nullptr, true},
      // Month 0 is a period a name can state. Entry 23's cut date is day
      // 0 of July of year 0: its front made new (day 0, month 0) and its
      // year left old (0) would read as no date at all.
      {"24 entries, month 0, a cut date of day 0 in year 0", "2008K880.0",
       0, 2008, 24, 77, 16, 21, 23, 1, "\x00\x07\x00\x00", true},
      // Year 0 likewise, with a date of day 0 in month 0 of 2008.
      {"24 entries, year 0, a cut date of day 0 in month 0", "0000K880.6",
       6, 0, 24, 77, 16, 21, 23, 1, "\x00\x00\xD8\x07", true},
  };
  for (const Case& c : kCases) Exhaustive(c);
}

TEST(CrashSample, TenThousandEntriesSampled) {
  const Case c{"10,000 entries, 123-byte tail", "2008K880.6", 6, 2008,
               10000, 123, 17, 0};
  unsigned long long seed = 20080619;
  if (const char* text = std::getenv("PERSTAM_CRASH_SEED"))
    seed = std::strtoull(text, nullptr, 10);
  constexpr uint64_t kStates = 100000;
  std::printf("[  crash   ] seed %llu (PERSTAM_CRASH_SEED=%llu repeats it)\n",
              seed, seed);

  const std::string before = LedgerOf(c);
  Checker check(c, before);
  std::vector<Interval> intervals = Record(c, check, before);
  // One interval: the run flushes once, at the end.
  ASSERT_EQ(2u, intervals.size());
  const Interval& in = intervals[0];
  ASSERT_TRUE(Disjoint(in));
  size_t all = 0;
  std::vector<Piece> pieces = ChangingPieces(in, &all);
  ASSERT_FALSE(pieces.empty());

  std::mt19937_64 rnd(seed);
  Tally tally;
  std::string state;
  for (uint64_t n = 0; n < kStates; ++n) {
    // A moment (after some number of writes) and a share of the pieces
    // written before it; the ends, none and all, are drawn as well.
    size_t moment = rnd() % (in.writes.size() + 1);
    double share = std::uniform_real_distribution<double>(0, 1)(rnd);
    if (n % 100 == 0) share = n % 200 == 0 ? 0.0 : 1.0;
    std::bernoulli_distribution keep(share);
    state = in.flushed;
    size_t kept = 0;
    for (const Piece& p : pieces) {
      if (p.write >= moment) break;
      if (keep(rnd)) {
        Apply(state, p);
        ++kept;
      }
    }
    std::string fault = check.Check(state);
    tally.Add(fault, fault.empty() ? ""
                                   : "state " + std::to_string(n) + " (" +
                                         std::to_string(kept) + " pieces)");
  }
  std::printf("[  crash   ] %s: %zu writes, %zu pieces written, %zu change "
              "a byte; %llu states tried, %llu failed, %llu torn dates seen, "
              "%llu entries left to re-stamp in all\n",
              c.what, in.writes.size(), all, pieces.size(),
              static_cast<unsigned long long>(tally.states),
              static_cast<unsigned long long>(tally.failed),
              static_cast<unsigned long long>(check.tornDates),
              static_cast<unsigned long long>(check.entriesLeft));
  EXPECT_EQ(0u, tally.failed) << "seed " << seed;
  for (const std::string& f : tally.faults) ADD_FAILURE() << f;
}

}  // namespace
