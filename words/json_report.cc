/*
 * Streams one JSON document as text pieces that gather in batch_ and reach the console in large
 * writes. Begin must come first and End last, since End flushes the remainder. Arrays cannot nest,
 * because one firstItem_ flag serves whichever is open. PutName works apart from the stream, on a
 * caller's object.
 */
#include "words/json_report.h"

#include <string>

#include "common/utf8.h"
#include "platform/platform.h"
#include "words/exit_code.h"

namespace {

std::string Dump(const nlohmann::json& value) {
  // Replacing what does not decode, never throwing: see PutName.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

void JsonReport::Put(const char* text, size_t n) {
  batch_.append(text, n);
  // Tested after the append, so a batch can pass kBatch: 65,530 bytes plus a 10-byte piece go out
  // as 65,540.
  if (batch_.size() >= kBatch) Flush();
}

void JsonReport::Flush() {
  if (batch_.empty()) return;
  if (Os().ConsoleWrite(ConsoleText::Utf8, batch_.data(), batch_.size()) !=
      kOsOk)
    EndProcess(kExitConsoleLost);
  batch_.clear();
}

void JsonReport::Separate(bool& first) {
  if (!first) Put(",");
  first = false;
}

void JsonReport::Begin() {
  firstField_ = true;
  batch_.reserve(kBatch + 4096);
  Put("{");
}

void JsonReport::End() {
  Put("}\r\n");  // CR LF, as every line
  Flush();
}

void JsonReport::Field(const char* key, const nlohmann::json& value) {
  Separate(firstField_);
  Put(Dump(nlohmann::json(key)) + ":" + Dump(value));
}

void JsonReport::BeginArray(const char* key) {
  Separate(firstField_);
  Put(Dump(nlohmann::json(key)) + ":[");
  // Reset per array, or a second array would open with a comma.
  firstItem_ = true;
}

void JsonReport::Item(const nlohmann::json& value) {
  Separate(firstItem_);
  Put(Dump(value));
}

void JsonReport::ItemText(const char* text, size_t n) {
  Separate(firstItem_);
  Put(text, n);
}

void JsonReport::EndArray() { Put("]"); }

void PutName(nlohmann::json& object, const std::string& key,
             const char* name, size_t n) {
  thread_local char utf8[4096 * 3];
  size_t length = Os().NameToUtf8(name, n, utf8, sizeof utf8 - 1);
  std::string text(utf8, length);
  // Undecodable bytes are stored as they are; U+FFFD appears only when the object is dumped.
  object[key] = text;
  if (IsValidUtf8(text.data(), text.size())) return;
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < n; ++i) {
    auto byte = static_cast<unsigned char>(name[i]);
    // High half first, from the original name: 0xB3 gives "b3".
    hex += digits[byte >> 4];
    hex += digits[byte & 15];
  }
  object[key + "_hex"] = hex;
}
