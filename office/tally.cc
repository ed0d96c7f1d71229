/*
 * Each entry's dates are marked against the period, then summed into a tally that is added to and
 * never reset here, so a ledger can be counted a buffer at a time.
 */
#include "office/tally.h"

void Tally::Add(const Tally& other) {
  entries += other.entries;
  entriesRight += other.entriesRight;
  toChange += other.toChange;
  impossible += other.impossible;
  impossibleNow += other.impossibleNow;
  tail += other.tail;
  inHoles += other.inHoles;
}

EntryMarks MarkEntry(const unsigned char* entry, LedgerPeriod period) {
  EntryMarks result;
  for (size_t i = 0; i < DateFieldCount; ++i) {
    result.dates[i] = LoadDate(entry + DateFields[i]);
    result.marks[i] = MarkDate(result.dates[i], period.month, period.year);
  }
  return result;
}

void CountEntry(const EntryMarks& marks, Tally& tally) {
  uint64_t changes = 0;
  for (const DateMarks& m : marks.marks) {
    changes += m.changes;
    tally.impossible += m.impossible;
    // Counts only dates that stay impossible: 1.00.0000 re-stamped to June 2008 becomes a real day
    // and adds nothing.
    tally.impossibleNow += m.impossible && m.impossibleNow;
  }
  ++tally.entries;
  tally.toChange += changes;
  // An unchanged entry is right even with an impossible day, such as 31.06.2008 held to June 2008.
  tally.entriesRight += changes == 0;
}

void CountEntries(const unsigned char* entries, size_t count,
                  LedgerPeriod period, Tally& tally) {
  for (size_t i = 0; i < count; ++i)
    CountEntry(MarkEntry(entries + i * EntrySize, period), tally);
}

void CountZeroEntries(uint64_t count, LedgerPeriod period, Tally& tally) {
  static const unsigned char kZero[EntrySize] = {};
  Tally one;
  CountEntries(kZero, 1, period, one);
  tally.entries += count * one.entries;
  tally.entriesRight += count * one.entriesRight;
  tally.toChange += count * one.toChange;
  tally.impossible += count * one.impossible;
  tally.impossibleNow += count * one.impossibleNow;
  // Already included in entries, so the two must not be summed.
  tally.inHoles += count;
}

bool PerstamCanCount(uint64_t entries) {
  // 2147483647 entries still pass, one more does not.
  return entries <= static_cast<uint64_t>(INT32_MAX);
}
