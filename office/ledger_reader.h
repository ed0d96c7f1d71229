// Reading a monthly ledger file, never writing it. The file is opened
// read-only and shared with everyone: looking must never stand in the way
// of a reader, and a writer holding the file exclusively (perstam with a
// colours file) keeps the reader out, which is reported.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ledger/name_rules.h"
#include "office/seen_files.h"
#include "office/tally.h"
#include "office/trouble.h"
#include "platform/platform.h"

class LedgerReader {
 public:
  // Opens `path` and sizes it. On failure nothing is left open.
  bool Open(const char* path, Trouble* trouble);
  // The same for the file `name` of the open directory `dir`, which is
  // sized as it is opened.
  bool OpenIn(DirRef dir, const char* name, Trouble* trouble);
  uint64_t entries() const { return entries_; }
  uint64_t tail() const { return tail_; }
  const FileFacts& facts() const { return facts_; }

  // Reads the next min(max, entries left) whole entries into `buffer`,
  // which holds `max` of them; `count` tells how many. On failure the file
  // is closed.
  bool Read(unsigned char* buffer, size_t max, size_t* count,
            Trouble* trouble);
  // Passes over the entries from the next on that lie wholly in a hole of
  // the file (zeros that take nothing on the disk), `count` telling how
  // many: they need no reading. On failure the file is closed.
  bool PassHole(uint64_t* count, Trouble* trouble);
  // Closes the file; a failure to close is a trouble of its own.
  bool Close(Trouble* trouble);
  // Closes the file on the way out after a failure, which is what gets
  // reported; the process's end releases it should this fail too.
  void Abandon();

 private:
  void Opened();

  FileRef file_;
  bool open_ = false;
  FileFacts facts_;
  uint64_t entries_ = 0;
  uint64_t tail_ = 0;
  uint64_t next_ = 0;
  // Where the stretch of data the next entry lies in ends, as last told
  // (UINT64_MAX: the file is all data): until then no hole is asked for.
  uint64_t dataEnd_ = 0;
};

// The entries read at a time: 100 KiB, few calls per file, and memory that
// no file's size changes.
inline constexpr size_t kLedgerChunkEntries = 256;

// Whether a ledger's holes are too big for a repair to take it on: the
// package writes its files whole, so a file with holes was made some other
// way, and a re-stamp would fill them (perstam writes every entry back),
// taking on the disk what it never took. Small holes, as a copy that made
// runs of zeros into holes may leave, are borne.
bool LedgerHasHoles(const Tally& tally);

// The figures of the whole file `reader` has open, held to `period`, read
// through `buffer` (kLedgerChunkEntries entries); the file is closed
// either way. Its holes are counted, not read, so that the time it takes
// follows the data on the disk, not the size the file claims.
bool ReadOpenLedger(LedgerReader& reader, LedgerPeriod period,
                    unsigned char* buffer, Tally* tally, Trouble* trouble);

// The figures of the whole file at `path` held to `period`, read through
// one static buffer whatever its size. A file `seen` has met before under
// another name is not read again: *counted is false.
bool ReadLedgerFigures(const char* path, LedgerPeriod period,
                       SeenFiles& seen, bool* counted, Tally* tally,
                       Trouble* trouble);
