// The figures of a ledger: counted entry by entry or a buffer at a time,
// and read from a file through the fake platform.
#include "office/tally.h"

#include <gtest/gtest.h>

#include <string>

#include "office/ledger_reader.h"
#include "tests/fake_platform.h"
#include "tests/ledger_builder.h"

namespace {

struct Figures {
  uint64_t entries, right, toChange, impossible, impossibleNow, tail;
};

// ReadLedgerFigures on a file met for the first time.
bool Read(const char* path, LedgerPeriod period, Tally* tally,
          Trouble* trouble) {
  SeenFiles seen;
  bool counted = false;
  bool ok = ReadLedgerFigures(path, period, seen, &counted, tally, trouble);
  EXPECT_TRUE(!ok || counted);
  return ok;
}

void ExpectFigures(const Figures& want, const Tally& got) {
  EXPECT_EQ(want.entries, got.entries);
  EXPECT_EQ(want.right, got.entriesRight);
  EXPECT_EQ(want.toChange, got.toChange);
  EXPECT_EQ(want.impossible, got.impossible);
  EXPECT_EQ(want.impossibleNow, got.impossibleNow);
  EXPECT_EQ(want.tail, got.tail);
}

// Entry 1: July dates, 31 July (31 June is no day) and day 0 (no day
// before or after); entry 2: right but for a date of another year; entry 3:
// right; entry 4: empty.
std::string Office() {
  return Entry({Date(15, 7, 2008), Date(31, 7, 2008), kNoDate,
                Date(0, 7, 2008), Date(1, 0, 0)}) +
         Entry({Date(1, 6, 2008), kNoDate, kNoDate, kNoDate,
                Date(2, 6, 2007)}) +
         Entry({Date(30, 6, 2008), kNoDate, kNoDate, kNoDate, kNoDate}) +
         Entry({kNoDate, kNoDate, kNoDate, kNoDate, kNoDate});
}

TEST(Tally, EachEntryAndAWholeBufferCountAlike) {
  struct {
    int month, year;
    Figures want;
  } cases[] = {
      {6, 2008, {4, 2, 5, 2, 1, 0}},
      // Every non-empty date to a month that does not exist; 1.00.0000 is
      // no day before either.
      {13, 2008, {4, 1, 7, 7, 2, 0}},
      // February of a leap year: 30.02 and 31.02 are no days.
      {2, 2008, {4, 1, 7, 3, 1, 0}},
  };
  const std::string data = Office();
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.month);
    LedgerPeriod period{static_cast<uint16_t>(c.year),
                        static_cast<uint8_t>(c.month)};
    Tally whole;
    CountEntries(bytes, 4, period, whole);
    ExpectFigures(c.want, whole);
    Tally one;
    for (size_t i = 0; i < 4; ++i)
      CountEntry(MarkEntry(bytes + i * kEntryBytes, period), one);
    ExpectFigures(c.want, one);
  }
}

TEST(Tally, MarksEachDateOfAnEntry) {
  const std::string data = Office();
  EntryMarks e = MarkEntry(reinterpret_cast<const unsigned char*>(data.data()),
                           LedgerPeriod{2008, 6});
  EXPECT_EQ(31, e.dates[1].Dzien);
  EXPECT_EQ(7, e.dates[1].Miesiac);
  EXPECT_EQ(2008, e.dates[1].Rok);
  const bool changes[] = {true, true, false, true, true};
  const bool impossible[] = {false, true, false, true, false};
  const bool impossibleNow[] = {false, false, false, true, true};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(changes[i], e.marks[i].changes) << i;
    EXPECT_EQ(impossible[i], e.marks[i].impossible) << i;
    EXPECT_EQ(impossibleNow[i], e.marks[i].impossibleNow) << i;
  }
}

TEST(ReadLedgerFigures, AWholeFileInPiecesAndItsTail) {
  FakePlatform os;
  std::string data;
  // 600 entries take three reads; every one has a July date.
  for (int i = 0; i < 600; ++i)
    data += Entry({Date(i % 28 + 1, 7, 2008), kNoDate, kNoDate, kNoDate,
                   Date(31, 6, 2008)});
  os.files["2008K880.6"].data = data + "tail";
  Tally tally;
  Trouble trouble;
  ASSERT_TRUE(Read("2008K880.6", LedgerPeriod{2008, 6}, &tally,
                                &trouble));
  ExpectFigures({600, 0, 600, 600, 600, 4}, tally);
  EXPECT_EQ(0, os.openFiles);
  int reads = 0;
  for (const std::string& call : os.callLog) reads += call == "read";
  EXPECT_EQ(3, reads);
  for (const TOpenMode& mode : os.openModes) {
    EXPECT_EQ(Access::Read, mode.access);
    EXPECT_EQ(Sharing::All, mode.sharing);
  }
}

// Each failing call gives its step and cause, and leaves nothing open.
TEST(ReadLedgerFigures, EachTroubleNamedAndTheFileLetGo) {
  struct {
    const char* call;
    FaultKind kind;
    Step step;
    Cause cause;
    OsCode code;
  } cases[] = {
      {"open", FaultKind::Error, Step::Open, Cause::System, 1117},
      {"size", FaultKind::Error, Step::Read, Cause::System, 1117},
      {"read", FaultKind::Error, Step::Read, Cause::System, 1117},
      {"read", FaultKind::Short, Step::Read, Cause::Shrunk, 0},
      {"close", FaultKind::Error, Step::Close, Cause::System, 1117},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    FakePlatform os;
    os.files["2008K880.6"].data =
        Entry({Date(1, 7, 2008), kNoDate, kNoDate, kNoDate, kNoDate});
    {
      // Find the call's place in a clean run.
      FakePlatform clean;
      clean.files = os.files;
      Tally tally;
      Trouble trouble;
      ASSERT_TRUE(Read("2008K880.6", LedgerPeriod{2008, 6}, &tally,
                       &trouble));
      for (size_t i = 0; i < clean.callLog.size(); ++i)
        if (clean.callLog[i] == c.call) os.failAt = static_cast<int>(i) + 1;
    }
    ASSERT_NE(0, os.failAt);
    os.faultKind = c.kind;
    Tally tally;
    Trouble trouble{Step::Path, Cause::PathTooLong, -1};
    EXPECT_FALSE(Read("2008K880.6", LedgerPeriod{2008, 6}, &tally,
                      &trouble));
    EXPECT_EQ(c.step, trouble.step);
    EXPECT_EQ(c.cause, trouble.cause);
    EXPECT_EQ(c.code, trouble.code);
    EXPECT_EQ(0, os.openFiles);
  }
}

TEST(ReadLedgerFigures, MoreEntriesThanPerstamCountsIsRefusedUnread) {
  FakePlatform os;
  os.files["2008K880.6"].data = std::string(400, 'x');
  // 2^31 entries: one past what a signed 32-bit count holds.
  os.sizeOverride = uint64_t{400} << 31;
  Tally tally;
  Trouble trouble;
  EXPECT_FALSE(Read("2008K880.6", LedgerPeriod{2008, 6}, &tally,
                                 &trouble));
  EXPECT_EQ(Cause::TooBig, trouble.cause);
  EXPECT_EQ(0, os.openFiles);
  for (const std::string& call : os.callLog) EXPECT_NE("read", call);

  EXPECT_TRUE(PerstamCanCount((uint64_t{1} << 31) - 1));
  EXPECT_FALSE(PerstamCanCount(uint64_t{1} << 31));
}

// One file under two names (a hard link) counts once; two files with one
// content count twice.
TEST(ReadLedgerFigures, AFileUnderTwoNamesCountsOnce) {
  FakePlatform os;
  const std::string data =
      Entry({Date(1, 7, 2008), kNoDate, kNoDate, kNoDate, kNoDate});
  os.files["a/2008K880.6"].data = data;
  os.files["b/2008K880.6"].data = data;
  os.files["b/2008K880.6"].sameAs = "a/2008K880.6";
  os.files["c/2008K880.6"].data = data;
  SeenFiles seen;
  int counted = 0;
  for (const char* path : {"a/2008K880.6", "b/2008K880.6", "c/2008K880.6"}) {
    Tally tally;
    Trouble trouble;
    bool first = false;
    ASSERT_TRUE(ReadLedgerFigures(path, LedgerPeriod{2008, 6}, seen, &first,
                                  &tally, &trouble));
    counted += first;
  }
  EXPECT_EQ(2, counted);
  EXPECT_EQ(0, os.openFiles);
}

}  // namespace
