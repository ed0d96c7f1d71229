#include "tool/restamp_loop.h"

#include <cstring>

#include "ledger/entry.h"
#include "platform/console.h"
#include "tool/report.h"

namespace {

// The batch of entries read, re-stamped and written back, with the dates
// they came with. Static: the conversion allocates nothing.
TZapisKPR batchBuffer[kBatchEntries];

// The five dates lie side by side, so one copy keeps them all.
constexpr size_t kDatesStart = DateFields[0];
constexpr size_t kDatesSize =
    DateFields[DateFieldCount - 1] + sizeof(TData) - kDatesStart;
static_assert(kDatesSize == DateFieldCount * sizeof(TData));
unsigned char originalDates[kBatchEntries][kDatesSize];

// Whether dots go out one per write (see Platform::ConsoleIsLive).
bool liveConsole = true;

constexpr uint64_t kPageSize = 4096;
// The unit a disk stores whole: a power cut may keep one sector of a write
// and lose the next.
constexpr uint64_t kSectorSize = 512;

struct DotRow {
  char text[kBatchEntries];
  constexpr DotRow() : text() {
    for (char& c : text) c = '.';
  }
};
constexpr DotRow kDots;

uint64_t OffsetOf(int64_t index) {
  return static_cast<uint64_t>(index) * EntrySize;
}

// How storing a run of entries ended.
struct Stored {
  int32_t whole;   // entries stored whole, from the first
  OsCode error;    // the system's refusal, or kOsOk
  bool notWhole;   // an entry could not be stored whole: "disk full"
};

// How batch entry i is to be written: whole, or in two parts with a flush
// between, the part whose new bytes keep a cut date a date going first.
struct Split {
  size_t cut;      // bytes of the entry before the sector boundary; 0: whole
  bool backFirst;  // the part after the boundary goes first
};

bool AllZero(const unsigned char* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

// A date that a sector boundary cuts may come out of a power cut torn: the
// front of its new bytes and the rest of its old ones, or the other way
// round. A torn date that reads as a date is re-stamped by the next run
// like any other; one that comes out all zero bytes would read as no date
// and stay so, while the date it should have become is not empty (day 0 in
// a period of month 0 or year 0 can do it). An entry with such a date is
// written in two parts with a flush between, the one that keeps the date a
// date first, so that the disk never holds the other mix. An entry is
// shorter than a sector, so one boundary at most falls inside it.
Split SplitFor(int64_t index, int32_t i) {
  const uint64_t start = OffsetOf(index);
  for (size_t k = 0; k < DateFieldCount; ++k) {
    const uint64_t at = start + DateFields[k];
    const uint64_t boundary = (at / kSectorSize + 1) * kSectorSize;
    if (boundary >= at + sizeof(TData)) continue;
    const size_t c = static_cast<size_t>(boundary - at);
    const unsigned char* now = batchBuffer[i].bytes + DateFields[k];
    const unsigned char* was = originalDates[i] + k * sizeof(TData);
    if (AllZero(now, sizeof(TData))) continue;  // every mix re-stamps empty
    bool frontNewIsEmpty =
        AllZero(now, c) && AllZero(was + c, sizeof(TData) - c);
    bool frontOldIsEmpty =
        AllZero(was, c) && AllZero(now + c, sizeof(TData) - c);
    if (frontNewIsEmpty || frontOldIsEmpty)
      return Split{static_cast<size_t>(boundary - start), frontNewIsEmpty};
  }
  return Split{0, false};
}

// Writes batch entry i, entry `index`, in the two parts `split` gives, with
// a flush between them. `moved` tells how many bytes from the entry's front
// are stored, EntrySize when all of it is; a part that stops short ends it
// as a write of the whole entry that stopped short would.
OsCode StoreInTwo(FileRef file, int64_t index, int32_t i, Split split,
                  size_t* moved) {
  Platform& os = Os();
  const unsigned char* bytes = batchBuffer[i].bytes;
  const size_t starts[2] = {split.backFirst ? split.cut : 0,
                            split.backFirst ? 0 : split.cut};
  *moved = 0;
  for (int part = 0; part < 2; ++part) {
    const size_t from = starts[part];
    const size_t n = (from == 0 ? split.cut : EntrySize) - from;
    size_t done = 0;
    OsCode code =
        os.WriteAt(file, OffsetOf(index) + from, bytes + from, n, &done);
    if (done > n) done = n;
    // The front is stored up to here: the back counts only behind it.
    if (from == 0 || *moved == split.cut) *moved = from + done;
    if (code != kOsOk || done < n) return code;
    if (part == 0 && (code = os.Flush(file)) != kOsOk) return code;
  }
  *moved = EntrySize;
  return kOsOk;
}

// Writes batchBuffer[0, n), entries first .. first + n - 1, already
// re-stamped. After a failure the entry after the `whole` ones is the
// failing one, unchanged or, after a short write, part-written.
Stored StoreEntries(FileRef file, int32_t first, int32_t n) {
  Platform& os = Os();
  const size_t total = static_cast<size_t>(n) * EntrySize;
  size_t done = 0;  // always a whole number of entries at the top
  Stored result{0, kOsOk, false};
  while (done < total) {
    int32_t from = static_cast<int32_t>(done / EntrySize);
    int32_t to = from + 1;
    Split split = SplitFor(int64_t{first} + from, from);
    if (!split.cut && !PageBoundaryCutsDates(int64_t{first} + from))
      while (to < n && !PageBoundaryCutsDates(int64_t{first} + to) &&
             !SplitFor(int64_t{first} + to, to).cut)
        ++to;
    size_t want = static_cast<size_t>(to - from) * EntrySize;
    size_t moved = 0;
    OsCode code =
        split.cut
            ? StoreInTwo(file, int64_t{first} + from, from, split, &moved)
            : os.WriteAt(file, OffsetOf(int64_t{first} + from),
                         batchBuffer[from].bytes, want, &moved);
    if (moved > want) moved = want;
    done += moved;
    result.whole = static_cast<int32_t>(done / EntrySize);
    // An entry that could not be stored whole is "disk full", whether the
    // system said so or just stopped short.
    if (code == kOsDiskFull) {
      result.notWhole = true;
      return result;
    }
    if (code != kOsOk) {
      result.error = code;
      return result;
    }
    // A write that stopped between two entries stored the earlier ones and
    // has not yet tried the next: going on is what one write per entry
    // would do. One that stopped inside an entry, or stored nothing, is
    // that entry's short write.
    if (moved < want && (moved == 0 || done % EntrySize != 0)) {
      result.notWhole = true;
      return result;
    }
  }
  result.whole = n;
  return result;
}

// Puts entries first + from .. first + n - 1 back as they were, last one
// first, so that whatever stops this leaves the converted entries in front.
// Gives up at the first write that fails: there is nothing left to do then
// but report the failure that brought us here.
void PutBack(FileRef file, int32_t first, int32_t from, int32_t n) {
  Platform& os = Os();
  for (int32_t i = n - 1; i >= from; --i) {
    std::memcpy(batchBuffer[i].bytes + kDatesStart, originalDates[i],
                kDatesSize);
    size_t done = 0;
    if (os.WriteAt(file, OffsetOf(int64_t{first} + i), batchBuffer[i].bytes,
                   EntrySize, &done) != kOsOk ||
        done != EntrySize)
      return;
  }
}

// Shows the dots of batch entries from .. to - 1, which are stored (the
// last one perhaps only in part): one write each on a live console, else
// one for them all. When the dot of entry j does not go out, entries j ..
// to - 1 are put back as they were, since one write per entry would not
// have stored them, and the console's failure is raised.
void ShowStoredDots(FileRef file, int32_t first, int32_t from, int32_t to) {
  Platform& os = Os();
  int32_t shownUpTo = from;
  OsCode code = kOsOk;
  if (liveConsole) {
    while (shownUpTo < to &&
           (code = os.ConsoleWrite(ConsoleText::Program, kDots.text, 1)) ==
               kOsOk)
      ++shownUpTo;
  } else if (from < to) {
    size_t shown = 0;
    code = os.ConsoleWrite(ConsoleText::Program, kDots.text,
                           static_cast<size_t>(to - from), &shown);
    shownUpTo = code == kOsOk || shown >= static_cast<size_t>(to - from)
                    ? to
                    : from + static_cast<int32_t>(shown);
  }
  if (code == kOsOk) return;
  PutBack(file, first, shownUpTo, to);
  RaiseInOutError(code);
}

// Entries first .. first + n - 1, read whole into batchBuffer[0, n): re-stamps
// and stores them, showing their dots as the per-entry form would have by
// the time it stopped. The first dot goes out before anything is written;
// the others once the write has ended, up to and including the entry a
// failed write stopped in.
void StoreRun(FileRef file, int32_t first, int32_t n, uint8_t month,
              uint16_t year) {
  CheckIo(Os().ConsoleWrite(ConsoleText::Program, kDots.text, 1));
  for (int32_t i = 0; i < n; ++i) {
    std::memcpy(originalDates[i], batchBuffer[i].bytes + kDatesStart,
                kDatesSize);
    RestampEntry(batchBuffer[i], month, year);
  }
  Stored stored = StoreEntries(file, first, n);
  if (stored.notWhole || stored.error != kOsOk) {
    ShowStoredDots(file, first, 1, stored.whole < n ? stored.whole + 1 : n);
    if (stored.notWhole) RaiseInOutError(RecordFault::DiskFull);
    RaiseInOutError(stored.error);
  }
  ShowStoredDots(file, first, 1, n);
}

}  // namespace

bool PageBoundaryCutsDates(int64_t index) {
  uint64_t datesStart = OffsetOf(index) + DateFields[0];
  uint64_t datesEnd =
      OffsetOf(index) + DateFields[DateFieldCount - 1] + sizeof(TData);
  uint64_t nextBoundary = (datesStart / kPageSize + 1) * kPageSize;
  return nextBoundary < datesEnd;
}

int32_t BatchEntriesFor(int32_t count, bool onTerminal) {
  if (!onTerminal) return kBatchEntries;
  int32_t n = count / 100;
  if (n < 1) return 1;
  return n < kBatchEntries ? n : kBatchEntries;
}

void RestampBatched(FileRef file, int32_t count, uint8_t month, uint16_t year,
                    int32_t batchEntries) {
  if (batchEntries < 1) batchEntries = 1;
  if (batchEntries > kBatchEntries) batchEntries = kBatchEntries;
  Platform& os = Os();
  liveConsole = os.ConsoleIsLive();
  for (int32_t first = 0; first < count;) {
    int32_t want = count - first < batchEntries ? count - first : batchEntries;
    size_t got = 0;
    OsCode code = os.ReadAt(file, OffsetOf(first), batchBuffer[0].bytes,
                            static_cast<size_t>(want) * EntrySize, &got);
    int32_t whole = static_cast<int32_t>(got / EntrySize);
    if (whole > want) whole = want;
    // A read that ended early, failed or not, delivered the entries before
    // the failing one: they are converted first, as one read per entry
    // would have converted them before it came to that one.
    if (whole > 0) StoreRun(file, first, whole, month, year);
    CheckIo(code);
    if (whole < want) RaiseInOutError(RecordFault::ReadBeyondEof);
    first += want;
  }
}

void RestampFile(FileRef file, int32_t count, uint8_t month, uint16_t year) {
  RestampBatched(file, count, month, year,
                 BatchEntriesFor(count, Os().OutputIsTerminal()));
}
