#include "office/ledger_reader.h"

#include <algorithm>

#include "ledger/entry.h"
#include "platform/open_mode.h"

namespace {

constexpr TOpenMode kReadShared{Access::Read, Sharing::All};

// Shared by all calls of ReadLedgerFigures, so two of them must not overlap; ReadOpenLedger uses
// the buffer its caller passes.
unsigned char chunk[kLedgerChunkEntries * EntrySize];

// The bytes of holes a ledger may hold and still be taken on: small holes,
// as a copy that made runs of zeros into holes may leave.
constexpr uint64_t kBorneHoles = uint64_t{1} << 20;

// Whether the file may hold holes worth passing over, which are then
// asked for (a request each on a share) rather than read. Not when its
// blocks cover its size: what holes it has are no bigger than the blocks
// it takes besides its data, and reading it whole costs what it takes.
// A file system may tell more blocks than hold data (room kept past the
// end for the file to grow into, unwritten space set aside, a share that
// tells the blocks from the size), so a file is read whole on its blocks'
// word only while it is no bigger than the holes a ledger may bear: its
// verdict (LedgerHasHoles) cannot change, and a wrong word costs that
// much reading at most.
bool MayHoldHoles(const FileFacts& facts) {
  return facts.size > kBorneHoles || facts.taken < facts.size;
}

bool Fail(Trouble* trouble, Step step, Cause cause, OsCode code = 0) {
  *trouble = Trouble{step, cause, code};
  return false;
}

}  // namespace

bool LedgerReader::Open(const char* path, Trouble* trouble) {
  Platform& os = Os();
  if (OsCode code = os.Open(path, kReadShared, &file_))
    return Fail(trouble, Step::Open, Cause::System, code);
  open_ = true;
  if (OsCode code = os.Facts(file_, &facts_)) {
    Abandon();
    return Fail(trouble, Step::Read, Cause::System, code);
  }
  Opened();
  return true;
}

bool LedgerReader::OpenIn(DirRef dir, const char* name, Trouble* trouble) {
  if (OsCode code = Os().OpenInDirectory(dir, name, kReadShared, &file_,
                                         &facts_))
    return Fail(trouble, Step::Open, Cause::System, code);
  open_ = true;
  Opened();
  return true;
}

void LedgerReader::Opened() {
  entries_ = facts_.size / EntrySize;
  tail_ = facts_.size % EntrySize;
  next_ = 0;
  dataEnd_ = MayHoldHoles(facts_) ? 0 : UINT64_MAX;
}

bool LedgerReader::Read(unsigned char* buffer, size_t max, size_t* count,
                        Trouble* trouble) {
  // The minimum is taken in 64 bits and never exceeds `max`, so the cast loses nothing: 300
  // entries read 256 at a time come as 256, then 44.
  size_t take =
      static_cast<size_t>(std::min<uint64_t>(entries_ - next_, max));
  size_t done;
  OsCode code =
      Os().ReadAt(file_, next_ * EntrySize, buffer, take * EntrySize, &done);
  // Fewer bytes without an error code mean the file became shorter after it was sized.
  if (code || done != take * EntrySize) {
    Abandon();
    return code ? Fail(trouble, Step::Read, Cause::System, code)
                : Fail(trouble, Step::Read, Cause::Shrunk);
  }
  next_ += take;
  *count = take;
  return true;
}

bool LedgerReader::PassHole(uint64_t* count, Trouble* trouble) {
  *count = 0;
  uint64_t from = next_ * EntrySize, start, end;
  if (from < dataEnd_) return true;  // within the data last told
  if (OsCode code = Os().NextData(file_, from, &start, &end)) {
    Abandon();
    return Fail(trouble, Step::Read, Cause::System, code);
  }
  dataEnd_ = end;
  if (start > from) {
    *count = std::min<uint64_t>((start - from) / EntrySize, entries_ - next_);
    next_ += *count;
  }
  return true;
}

bool LedgerReader::Close(Trouble* trouble) {
  // Cleared before the attempt, so that a later Abandon does not close the file a second time.
  open_ = false;
  if (OsCode code = Os().Close(file_))
    return Fail(trouble, Step::Close, Cause::System, code);
  return true;
}

void LedgerReader::Abandon() {
  if (open_) (void)Os().Close(file_);
  open_ = false;
}

bool ReadOpenLedger(LedgerReader& reader, LedgerPeriod period,
                    unsigned char* buffer, Tally* tally, Trouble* trouble) {
  if (!PerstamCanCount(reader.entries())) {
    reader.Abandon();
    return Fail(trouble, Step::Read, Cause::TooBig);
  }
  Tally figures;
  for (uint64_t left = reader.entries(); left > 0;) {
    uint64_t zeros;
    if (!reader.PassHole(&zeros, trouble)) return false;
    CountZeroEntries(zeros, period, figures);
    left -= zeros;
    if (left == 0) break;
    size_t count;
    if (!reader.Read(buffer, kLedgerChunkEntries, &count, trouble))
      return false;
    CountEntries(buffer, count, period, figures);
    left -= count;
  }
  if (!reader.Close(trouble)) return false;
  figures.tail = reader.tail();
  *tally = figures;
  return true;
}

bool LedgerHasHoles(const Tally& tally) {
  return tally.inHoles * EntrySize >= kBorneHoles;
}

bool ReadLedgerFigures(const char* path, LedgerPeriod period,
                       SeenFiles& seen, bool* counted, Tally* tally,
                       Trouble* trouble) {
  LedgerReader reader;
  if (!reader.Open(path, trouble)) return false;
  *counted = seen.First(reader.facts());
  if (!*counted) return reader.Close(trouble);
  return ReadOpenLedger(reader, period, chunk, tally, trouble);
}
