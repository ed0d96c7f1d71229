// The figures of a run of entries held to one period: what a re-stamp by
// perstam would change and which days it would leave that a month does not
// have. Every view counts through MarkEntry and CountEntry, so the date rule
// (MarkDate) is applied in one place, once per date.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/tdata.h"
#include "ledger/day_check.h"
#include "ledger/entry.h"
#include "ledger/name_rules.h"

struct Tally {
  uint64_t entries = 0;
  uint64_t entriesRight = 0;   // entries the re-stamp would leave as they are
  uint64_t toChange = 0;       // dates the re-stamp would change
  uint64_t impossible = 0;     // dates it would leave on a day the month lacks
  uint64_t impossibleNow = 0;  // of those, dates already so before it
  uint64_t tail = 0;           // bytes past the last whole entry
  uint64_t inHoles = 0;        // entries counted in holes, never read

  void Add(const Tally& other);
};

// One entry's five dates and what the re-stamp does to each.
struct EntryMarks {
  TData dates[DateFieldCount];
  DateMarks marks[DateFieldCount];
};
EntryMarks MarkEntry(const unsigned char* entry, LedgerPeriod period);

// Adds one marked entry to `tally`.
void CountEntry(const EntryMarks& marks, Tally& tally);

// MarkEntry and CountEntry over `count` whole entries stored one after
// another.
void CountEntries(const unsigned char* entries, size_t count,
                  LedgerPeriod period, Tally& tally);

// The same for `count` entries of zero bytes only (a hole of the file):
// counted as one such entry would be, `count` times, without reading.
void CountZeroEntries(uint64_t count, LedgerPeriod period, Tally& tally);

// perstam counts a file's entries in 32 bits and refuses a file with more.
bool PerstamCanCount(uint64_t entries);
