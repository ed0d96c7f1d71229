#include "tool/restamp_loop.h"

#include <cstring>

#include "platform/console.h"
#include "ledger/entry.h"
#include "tool/report.h"
#include "tool/texts.h"

namespace {

// The per-entry form's one entry, and the batched form's buffer with the
// dates its entries came with. Static: the conversion allocates nothing.
TZapisKPR entry;
TZapisKPR batch[kBatchEntries];

// The five dates lie side by side, so one copy keeps them all.
constexpr size_t kDatesStart = DateFields[0];
constexpr size_t kDatesSize =
    DateFields[DateFieldCount - 1] + sizeof(TData) - kDatesStart;
static_assert(kDatesSize == DateFieldCount * sizeof(TData));
unsigned char originalDates[kBatchEntries][kDatesSize];

// Whether dots go out one per write (see Platform::ConsoleIsLive).
bool liveConsole = true;

constexpr uint64_t kPageSize = 4096;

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

// The dots of `n` entries: one write each on a live console, else one for
// them all.
void ShowDots(int32_t n) {
  if (n <= 0) return;
  if (!liveConsole) {
    CheckIo(Os().ConsoleWrite(ConsoleText::Program, kDots.text,
                              static_cast<size_t>(n)));
    return;
  }
  for (int32_t i = 0; i < n; ++i)
    CheckIo(Os().ConsoleWrite(ConsoleText::Program, kDots.text, 1));
}

// Writes batch[0, n), entries first .. first + n - 1, already re-stamped.
// Returns kOsOk, or the code to report with `stored` telling how many
// entries were stored whole before the failure: the next one is the
// failing entry, unchanged or, after a short write, part-written.
OsCode StoreEntries(FileRef file, int32_t first, int32_t n, int32_t* stored) {
  Platform& os = Os();
  const size_t total = static_cast<size_t>(n) * EntrySize;
  size_t done = 0;  // always a whole number of entries at the top
  while (done < total) {
    int32_t from = static_cast<int32_t>(done / EntrySize);
    int32_t to = from + 1;
    if (!PageBoundaryCutsDates(int64_t{first} + from))
      while (to < n && !PageBoundaryCutsDates(int64_t{first} + to)) ++to;
    size_t want = static_cast<size_t>(to - from) * EntrySize;
    size_t moved = 0;
    OsCode code = os.WriteAt(file, OffsetOf(int64_t{first} + from),
                             batch[from].bytes, want, &moved);
    if (moved > want) moved = want;
    done += moved;
    *stored = static_cast<int32_t>(done / EntrySize);
    // An entry that could not be stored whole is "disk full", whether the
    // system said so or just stopped short.
    if (code == kOsDiskFull) return kDiskFull;
    if (code != kOsOk) return code;
    // A write that stopped between two entries stored the earlier ones and
    // has not yet tried the next: going on is what one write per entry
    // would do. One that stopped inside an entry, or stored nothing, is
    // that entry's short write.
    if (moved < want && (moved == 0 || done % EntrySize != 0))
      return kDiskFull;
  }
  *stored = n;
  return kOsOk;
}

// Puts entries first + from .. first + n - 1 back as they were, last one
// first, so that whatever stops this leaves the converted entries in front.
// Gives up at the first write that fails: there is nothing left to do then
// but report the failure that brought us here.
void PutBack(FileRef file, int32_t first, int32_t from, int32_t n) {
  Platform& os = Os();
  for (int32_t i = n - 1; i >= from; --i) {
    std::memcpy(batch[i].bytes + kDatesStart, originalDates[i], kDatesSize);
    size_t done = 0;
    if (os.WriteAt(file, OffsetOf(int64_t{first} + i), batch[i].bytes,
                   EntrySize, &done) != kOsOk ||
        done != EntrySize)
      return;
  }
}

// Entries first .. first + n - 1, read whole into batch[0, n): re-stamps
// and stores them, showing their dots as the per-entry form would have by
// the time it stopped. The first dot goes out before anything is written;
// the others once the write has succeeded, and after a failed write up to
// and including the failing entry. A live console that fails on the dot of
// entry j gets the entries from j on put back as they were: one write per
// entry would not have stored them.
void StoreRun(FileRef file, int32_t first, int32_t n, uint8_t month,
              uint16_t year) {
  ShowDots(1);
  for (int32_t i = 0; i < n; ++i) {
    std::memcpy(originalDates[i], batch[i].bytes + kDatesStart, kDatesSize);
    RestampEntry(batch[i], month, year);
  }
  int32_t stored = 0;
  OsCode code = StoreEntries(file, first, n, &stored);
  if (code != kOsOk) {
    ShowDots(stored < n - 1 ? stored : n - 1);
    RaiseInOutError(code);
  }
  if (!liveConsole) {
    ShowDots(n - 1);
    return;
  }
  Platform& os = Os();
  for (int32_t i = 1; i < n; ++i) {
    OsCode shown = os.ConsoleWrite(ConsoleText::Program, kDots.text, 1);
    if (shown != kOsOk) {
      PutBack(file, first, i, n);
      RaiseInOutError(shown);
    }
  }
}

}  // namespace

bool PageBoundaryCutsDates(int64_t index) {
  uint64_t datesStart = OffsetOf(index) + DateFields[0];
  uint64_t datesEnd =
      OffsetOf(index) + DateFields[DateFieldCount - 1] + sizeof(TData);
  uint64_t nextBoundary = (datesStart / kPageSize + 1) * kPageSize;
  return nextBoundary < datesEnd;
}

int32_t BatchEntriesFor(int32_t count) {
  int32_t n = count / 100;
  if (n < 1) return 1;
  return n < kBatchEntries ? n : kBatchEntries;
}

void RestampPerEntry(FileRef file, int32_t count, uint8_t month,
                     uint16_t year) {
  Platform& os = Os();
  for (int32_t i = 0; i < count; ++i) {
    uint64_t offset = OffsetOf(i);
    size_t done;
    CheckIo(os.ReadAt(file, offset, entry.bytes, EntrySize, &done));
    if (done != EntrySize) RaiseInOutError(kReadBeyondEof);
    CheckIo(ConsoleProgramText(kDot));
    RestampEntry(entry, month, year);
    OsCode written = os.WriteAt(file, offset, entry.bytes, EntrySize, &done);
    // A record that could not be stored whole is "disk full", whether the
    // system said so or just stopped short.
    if (written == kOsDiskFull) RaiseInOutError(kDiskFull);
    CheckIo(written);
    if (done != EntrySize) RaiseInOutError(kDiskFull);
  }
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
    OsCode code = os.ReadAt(file, OffsetOf(first), batch[0].bytes,
                            static_cast<size_t>(want) * EntrySize, &got);
    int32_t whole = static_cast<int32_t>(got / EntrySize);
    if (whole > want) whole = want;
    // A read that ended early, failed or not, delivered the entries before
    // the failing one: they are converted first, as one read per entry
    // would have converted them before it came to that one.
    if (whole > 0) StoreRun(file, first, whole, month, year);
    CheckIo(code);
    if (whole < want) RaiseInOutError(kReadBeyondEof);
    first += want;
  }
}
