#include "repair/journal.h"

#include <algorithm>
#include <string_view>

#include "repair/path_rules.h"
#include "words/json_report.h"

namespace {

constexpr TOpenMode kReadShared{Access::Read, Sharing::All};
// One writer at a time: two runs never add to one journal at once.
constexpr TOpenMode kWriteAlone{Access::ReadWrite, Sharing::DenyWrite};

std::string Hex(const char* bytes, size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * n);
  for (size_t i = 0; i < n; ++i) {
    // Without the cast a byte from 0x80 up could be negative where char is signed, and index
    // before kDigits. 0xB3 gives "b3".
    auto b = static_cast<unsigned char>(bytes[i]);
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

OsCode WriteAll(FileRef file, uint64_t offset, const char* bytes, size_t n) {
  size_t done;
  OsCode code = Os().WriteAt(file, offset, bytes, n, &done);
  // A short write reported as success would leave half a line counted as whole, so it becomes an
  // error here.
  if (code == kOsOk && done != n) code = kOsDiskFull;
  return code;
}

}  // namespace

OsCode Journal::Create(const char* path, const char* directory) {
  if (OsCode code = Os().CreateNew(path, &file_)) return code;
  // Set before the directory is flushed: if that fails, Close still closes the file.
  open_ = true;
  end_ = 0;
  return Os().FlushDirectory(directory);
}

OsCode Journal::Append(const char* path) {
  // Through its directory, never through a link, and without blocking, as
  // every journal is read (ReadJournalLines).
  DirRef dir;
  std::string where = DirectoryOf(path);
  if (OsCode code = Os().OpenDirectory(where.c_str(), &dir)) return code;
  FileFacts facts;
  OsCode opened = Os().OpenInDirectory(dir, NameOf(path).c_str(), kWriteAlone,
                                       &file_, &facts);
  (void)Os().CloseDirectory(dir);  // only listed; the journal stays open
  if (opened) return opened;
  open_ = true;
  OsCode code = Os().Size(file_, &end_);
  if (code == kOsOk && end_ > 0) {
    char last;
    size_t done;
    code = Os().ReadAt(file_, end_ - 1, &last, 1, &done);
    if (code == kOsOk && done == 1 && last != '\n') {
      code = WriteAll(file_, end_, "\n", 1);
      if (code == kOsOk) ++end_;
    }
  }
  return code;
}

OsCode Journal::Write(const nlohmann::json& line) {
  return Write(line, std::function<void()>());
}

OsCode Journal::Write(const nlohmann::json& line,
                      const std::function<void()>& handedIn) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Lines added and not yet flushed go out first, in their order.
  if (!added_.empty()) {
    added_ += waiting_;
    waiting_.swap(added_);
    added_.clear();
  }
  waiting_ += Text(line);
  const uint64_t mine = ++written_;
  if (handedIn) handedIn();
  for (;;) {
    if (ended_ >= mine) {
      // The batch it went out in ended: it failed if a failed one held it.
      auto failed = failures_.lower_bound(mine);
      return failed != failures_.end() && failed->second.from < mine
                 ? failed->second.code
                 : kOsOk;
    }
    if (flushing_) {
      flushed_.wait(lock);
      continue;
    }
    // This writer writes and flushes the lines waiting, its own among
    // them, for all their writers: one write and one flush for the files
    // in flight.
    flushing_ = true;
    std::string text;
    text.swap(waiting_);
    const uint64_t from = ended_, upTo = written_;
    lock.unlock();
    OsCode code = WriteWhole(text);
    if (code == kOsOk) code = Os().Flush(file_);
    lock.lock();
    flushing_ = false;
    if (code) failures_[upTo] = {from, code};
    ended_ = upTo;
    flushed_.notify_all();
  }
}

uint64_t Journal::HandedIn() {
  std::lock_guard<std::mutex> lock(mutex_);
  return written_;
}

OsCode Journal::Flush() {
  std::lock_guard<std::mutex> lock(mutex_);
  OsCode code = kOsOk;
  if (!added_.empty()) {
    code = WriteWhole(added_);
    added_.clear();
    if (code) return code;
  }
  code = Os().Flush(file_);
  if (code == kOsOk) ended_ = written_;
  return code;
}

std::string Journal::Text(const nlohmann::json& line) {
  std::string text = line.dump(-1, ' ', false,
                               nlohmann::json::error_handler_t::replace);
  text += '\n';
  return text;
}

OsCode Journal::WriteWhole(const std::string& text) {
  if (OsCode code = WriteAll(file_, end_, text.data(), text.size())) {
    // Part of the lines may have gone out (a disk that filled up
    // half-way): left there, it would be a damaged line to every reader
    // from now on, though every line before it is whole. Cut back to
    // where the lines began, and put the cut on the disk as those lines
    // are. The write's failure is what is told, whatever the cut gives.
    OsCode cut = Os().SetSize(file_, end_);
    if (cut == kOsOk) cut = Os().Flush(file_);
    (void)cut;
    return code;
  }
  end_ += text.size();
  return kOsOk;
}

OsCode Journal::Add(const nlohmann::json& line) {
  // A write this big costs the round trip of a small one on a share, and
  // keeps the lines held few whatever the plan's size.
  constexpr size_t kBatchBytes = size_t{1} << 20;
  std::lock_guard<std::mutex> lock(mutex_);
  added_ += Text(line);
  ++written_;
  if (added_.size() < kBatchBytes) return kOsOk;
  OsCode code = WriteWhole(added_);
  added_.clear();
  return code;
}

OsCode Journal::Close() {
  if (!open_) return kOsOk;
  open_ = false;
  return Os().Close(file_);
}

void PutPath(nlohmann::json& object, const char* key, const char* name,
             size_t n) {
  PutName(object, key, name, n);
  // Where the system's names are in another code page, the text above is
  // a conversion, which may happen to be other valid UTF-8; the bytes
  // themselves are what a file call takes.
  std::string hexKey = std::string(key) + "_hex";
  if (!object.contains(hexKey) &&
      object[key].get_ref<const std::string&>() != std::string_view(name, n))
    object[hexKey] = Hex(name, n);
}

void PutPath(nlohmann::json& object, const char* key,
             const std::string& name) {
  PutPath(object, key, name.data(), name.size());
}

bool TakePath(const nlohmann::json& object, const char* key,
              std::string* name) {
  std::string hexKey = std::string(key) + "_hex";
  auto hex = object.find(hexKey);
  // The hexadecimal form wins over the text, and a bad one fails without falling back to it.
  // "4b38" gives 4*16+11 = 75 and 3*16+8 = 56, the name "K8". On false, name may hold the part
  // decoded so far.
  if (hex != object.end() && hex->is_string()) {
    const std::string& digits = hex->get_ref<const std::string&>();
    if (digits.size() % 2) return false;
    name->clear();
    for (size_t i = 0; i < digits.size(); i += 2) {
      int high = HexDigit(digits[i]), low = HexDigit(digits[i + 1]);
      if (high < 0 || low < 0) return false;
      name->push_back(static_cast<char>(high * 16 + low));
    }
    return !name->empty();
  }
  auto text = object.find(key);
  if (text == object.end() || !text->is_string()) return false;
  *name = text->get<std::string>();
  return !name->empty();
}

void PutIdentity(nlohmann::json& object, const FileFacts& facts) {
  object["identity"] = {{"volume", facts.volume}, {"index", facts.index}};
}

Identity TakeIdentity(const nlohmann::json& object, FileFacts* facts) {
  auto identity = object.find("identity");
  if (identity == object.end() || !identity->is_object())
    return Identity::None;
  auto volume = identity->find("volume");
  auto index = identity->find("index");
  if (volume == identity->end() || index == identity->end() ||
      !volume->is_number_unsigned() || !index->is_number_unsigned())
    return Identity::Malformed;
  facts->volume = volume->get<uint64_t>();
  facts->index = index->get<uint64_t>();
  return Identity::Told;
}

OsCode ReadJournal(const char* path,
                   const std::function<bool(const nlohmann::json&)>& visit,
                   size_t* damaged) {
  *damaged = 0;
  uint64_t read;
  return ReadJournalLines(
      path, UINT64_MAX,
      [&](const nlohmann::json* line, uint64_t) {
        if (!line) {
          ++*damaged;
          return true;
        }
        return visit(*line);
      },
      &read);
}

OsCode ReadJournalLines(
    const char* path, uint64_t end,
    const std::function<bool(const nlohmann::json* line, uint64_t at)>& visit,
    uint64_t* read) {
  *read = 0;
  // Through its directory, never through a link, and without blocking: a
  // FIFO, a device or a link put under a journal's name (in a backup
  // directory others may write in, say) is refused, never waited on nor
  // followed.
  DirRef dir;
  std::string where = DirectoryOf(path);
  if (OsCode code = Os().OpenDirectory(where.c_str(), &dir)) return code;
  FileRef file;
  FileFacts facts;
  OsCode code = Os().OpenInDirectory(dir, NameOf(path).c_str(), kReadShared,
                                     &file, &facts);
  (void)Os().CloseDirectory(dir);  // only listed; the journal stays open
  if (code) return code;
  code = ReadJournalLines(file, end, visit, read);
  // The undo opens the journal it has just read to add to it, alone: this
  // reading's lock must be gone by then, not left to a close a share's
  // server may hear of later. Only read: should it fail, that open tells.
  (void)Os().Unlock(file);
  OsCode closed = Os().Close(file);
  return code ? code : closed;
}

namespace {

// The bytes to read at `offset`: a chunk's worth, but none past `end`.
size_t ChunkAt(uint64_t offset, uint64_t end, size_t chunk) {
  uint64_t left = end > offset ? end - offset : 0;
  return left < chunk ? static_cast<size_t>(left) : chunk;
}

// A journal's bytes cut into lines as they come, each handed to `visit`
// (a damaged one as null) until it says stop.
class LineCutter {
 public:
  using Visit = std::function<bool(const nlohmann::json* line, uint64_t at)>;
  LineCutter(const Visit& visit, uint64_t* read) : visit_(visit), read_(read) {}
  bool stopped() const { return stop_; }
  // Bytes [offset, offset + n) of the file.
  void Take(const char* bytes, size_t n, uint64_t offset) {
    for (size_t i = 0; i < n && !stop_; ++i) {
      if (bytes[i] != '\n') {
        if (overlong_) continue;
        if (line_.size() < kLineMax)
          line_ += bytes[i];
        else
          Spoil();
        continue;
      }
      if (!overlong_) {
        nlohmann::json value = nlohmann::json::parse(line_, nullptr, false);
        bool good = !value.is_discarded() && value.is_object();
        stop_ = !visit_(good ? &value : nullptr, at_);
      }
      line_.clear();
      overlong_ = false;
      at_ = offset + i + 1;
      *read_ = at_;
    }
  }
  // The line under way is damage, told once: too long to be ours, or
  // holding bytes that are no text.
  void Spoil() {
    if (overlong_) return;
    overlong_ = true;
    line_.clear();
    stop_ = !visit_(nullptr, at_);
  }
  // The file ends at `offset`: what is left has no line end, a line a
  // stopped run did not finish.
  void End(uint64_t offset) {
    if (stop_ || overlong_ || line_.empty()) return;
    (void)visit_(nullptr, at_);
    *read_ = offset;
  }

 private:
  // No line of ours comes near this; a longer one is damage, and is not
  // held whole.
  static constexpr size_t kLineMax = 1 << 20;
  const Visit& visit_;
  uint64_t* read_;
  std::string line_;
  bool overlong_ = false;
  bool stop_ = false;
  uint64_t at_ = 0;  // where the line under way starts
};

}  // namespace

// Only what is on the disk is read: a hole (which no writer of ours
// leaves, but a journal of many terabytes that take nothing could hold)
// is passed over as what it reads as, bytes of no line end, so that the
// line it falls in is damage, told once. Where the system tells a hole,
// one chunk there is read all the same, and taken as data unless it is
// all zeros: a file system whose map lags behind what was just written (a
// network or FUSE one) then loses no line, and a hole costs one chunk.
OsCode ReadJournalLines(
    FileRef file, uint64_t end,
    const std::function<bool(const nlohmann::json* line, uint64_t at)>& visit,
    uint64_t* read) {
  *read = 0;
  static char chunk[64 * 1024];
  LineCutter lines(visit, read);
  uint64_t offset = 0;  // of the chunk
  OsCode code = kOsOk;
  while (!lines.stopped() && offset < end) {
    uint64_t data, dataEnd;
    if ((code = Os().NextData(file, offset, &data, &dataEnd))) break;
    bool hole = data > offset || data >= dataEnd;
    size_t want = ChunkAt(offset, hole ? end : std::min(end, dataEnd),
                          sizeof chunk);
    size_t done;
    if ((code = Os().ReadAt(file, offset, chunk, want, &done))) break;
    if (hole && std::all_of(chunk, chunk + done,
                            [](char c) { return c == '\0'; })) {
      if (done == 0) break;  // the end of the file
      lines.Spoil();
      // No data after it: nothing more is read.
      if (data <= offset || data >= dataEnd) break;
      offset = data;
      continue;
    }
    lines.Take(chunk, done, offset);
    offset += done;
    if (done < want) break;
  }
  if (code == kOsOk) lines.End(offset);
  return code;
}
