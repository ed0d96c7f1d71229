// The conversion of the entries of an open ledger file, in place. A correct
// run is defined one entry at a time: read it, show its dot, re-stamp it,
// write it back (the tests keep that form and hold this one to it).
//
// RestampBatched does the same through a fixed buffer of many entries per
// read and write. Each batch's first dot goes out before the batch is
// written, the others after it is stored (after a failed write, up to the
// failing entry): on a live console one per write, elsewhere all in one.
// A console write that fails or comes up short gets the entries whose dots
// it did not show put back as they were, so that the file and the dots end
// as one entry at a time would have left them.
//
// An entry with a date that a torn write could turn into no date at all is
// written in two parts with a flush between (see SplitFor).
//
// It raises the failure report at the first failure and returns after the
// last entry; the caller flushes and closes the file.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// Entries the batched form moves per read and write at most: 100 KiB, which
// also keeps every full batch a whole number of 4 KiB pages.
inline constexpr int32_t kBatchEntries = 256;

// `batchEntries` from 1 to kBatchEntries; the tool uses RestampFile.
void RestampBatched(FileRef file, int32_t count, uint8_t month, uint16_t year,
                    int32_t batchEntries);

// The tool's conversion: RestampBatched in the batches BatchEntriesFor
// gives for the console standard output leads to.
void RestampFile(FileRef file, int32_t count, uint8_t month, uint16_t year);

// Entries per batch for a file of `count` entries. On a terminal, where a
// person watches the row of dots grow, in steps of at most a hundredth of
// the file, and one dot at a time in a small file. Where nobody watches
// (a pipe, as under kprnapraw, a file, the null device) the full batch:
// on a share every read and write is a round trip.
int32_t BatchEntriesFor(int32_t count, bool onTerminal);

// True when a 4 KiB boundary of the file falls inside the dates of entry
// `index`. A process killed in the middle of a write keeps what the write
// stored up to such a boundary, so an entry like this is written by a call
// of its own: a write over many entries must not be able to stop between
// two of its dates.
bool PageBoundaryCutsDates(int64_t index);
