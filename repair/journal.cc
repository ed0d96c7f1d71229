#include "repair/journal.h"

#include <string_view>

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
  if (code == kOsOk && done != n) code = kOsDiskFull;
  return code;
}

}  // namespace

OsCode Journal::Create(const char* path, const char* directory) {
  if (OsCode code = Os().CreateNew(path, &file_)) return code;
  open_ = true;
  end_ = 0;
  return Os().FlushDirectory(directory);
}

OsCode Journal::Append(const char* path) {
  if (OsCode code = Os().Open(path, kWriteAlone, &file_)) return code;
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
  if (OsCode code = Add(line)) return code;
  return Flush();
}

OsCode Journal::Flush() { return Os().Flush(file_); }

OsCode Journal::Add(const nlohmann::json& line) {
  std::string text = line.dump(-1, ' ', false,
                               nlohmann::json::error_handler_t::replace);
  text += '\n';
  if (OsCode code = WriteAll(file_, end_, text.data(), text.size())) {
    // Part of the line may have gone out (a disk that filled up half-way):
    // left there, it would be a damaged line to every reader from now on,
    // though every line before it is whole. Cut back to where the line
    // began, and put the cut on the disk as those lines are. The write's
    // failure is what is told, whatever the cut gives.
    OsCode cut = Os().SetSize(file_, end_);
    if (cut == kOsOk) cut = Os().Flush(file_);
    (void)cut;
    return code;
  }
  end_ += text.size();
  return kOsOk;
}

OsCode Journal::AddAll(const std::vector<nlohmann::json>& lines) {
  std::string text;
  for (const nlohmann::json& line : lines) {
    text += line.dump(-1, ' ', false,
                      nlohmann::json::error_handler_t::replace);
    text += '\n';
  }
  if (OsCode code = WriteAll(file_, end_, text.data(), text.size())) {
    // As for one line: cut back to where the lines began.
    OsCode cut = Os().SetSize(file_, end_);
    if (cut == kOsOk) cut = Os().Flush(file_);
    (void)cut;
    return code;
  }
  end_ += text.size();
  return kOsOk;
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
  FileRef file;
  if (OsCode code = Os().Open(path, kReadShared, &file)) return code;
  OsCode code = ReadJournalLines(file, end, visit, read);
  OsCode closed = Os().Close(file);
  return code ? code : closed;
}

OsCode ReadJournalLines(
    FileRef file, uint64_t end,
    const std::function<bool(const nlohmann::json* line, uint64_t at)>& visit,
    uint64_t* read) {
  *read = 0;
  static char chunk[64 * 1024];
  // No line of ours comes near this; a longer one is damage, and is not
  // held whole.
  constexpr size_t kLineMax = 1 << 20;
  std::string line;
  bool overlong = false;
  uint64_t offset = 0;  // of the chunk
  uint64_t at = 0;      // where the line under way starts
  OsCode code = kOsOk;
  bool stop = false;
  while (!stop && offset < end) {
    size_t done;
    uint64_t left = end - offset;
    code = Os().ReadAt(file, offset, chunk,
                       left < sizeof chunk ? static_cast<size_t>(left)
                                           : sizeof chunk,
                       &done);
    if (code) break;
    for (size_t i = 0; i < done && !stop; ++i) {
      if (chunk[i] != '\n') {
        if (overlong) continue;
        if (line.size() < kLineMax) {
          line += chunk[i];
          continue;
        }
        overlong = true;
        line.clear();
        stop = !visit(nullptr, at);
        continue;
      }
      uint64_t next = offset + i + 1;
      if (!overlong) {
        nlohmann::json value = nlohmann::json::parse(line, nullptr, false);
        bool good = !value.is_discarded() && value.is_object();
        stop = !visit(good ? &value : nullptr, at);
      }
      line.clear();
      overlong = false;
      at = next;
      *read = next;
    }
    offset += done;
    if (done < sizeof chunk) break;
  }
  // What is left has no line end: a line a stopped run did not finish.
  if (!stop && code == kOsOk && !overlong && !line.empty()) {
    (void)visit(nullptr, at);
    *read = offset;
  }
  return code;
}
