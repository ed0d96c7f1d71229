// One JSON document on standard output, written a batch of pieces at a
// time, so that a long listing never has to be held whole. Every value, and with it every
// escape, is the JSON library's work; only the braces, brackets, colons and
// commas between the pieces are written here.
//
// Names: JSON text is UTF-8. A name the system gives in another code page
// (Windows) is converted by the platform. A name that is still not valid
// UTF-8 (Linux file names are bytes, e.g. ISO-8859-2 ones copied from an old
// share) is written with U+FFFD in place of each byte that does not decode,
// so the document stays valid, and beside it "<key>_hex" holds the name's
// exact bytes in hexadecimal, so a script can still find the file.
#pragma once

#include <cstddef>

#include <nlohmann/json.hpp>

class JsonReport {
 public:
  // The outer object.
  void Begin();
  void End();
  // "key": value, in the outer object or, within an array, in nothing.
  void Field(const char* key, const nlohmann::json& value);
  // "key": [ ... ]; Item adds one value to the array open.
  void BeginArray(const char* key);
  void Item(const nlohmann::json& value);
  // An item already in JSON's form, for values written by hand where the
  // library would be too slow (a million entries); numbers, booleans,
  // null and fixed keys only, nothing that needs escaping.
  void ItemText(const char* text, size_t n);
  void EndArray();
  // Writes out what is gathered. End() does; a caller that writes anything
  // else to the console in the middle of the document does first.
  void Flush();

 private:
  void Put(const char* text, size_t n);
  void Put(const std::string& text) { Put(text.data(), text.size()); }
  void Separate(bool& first);
  // Pieces gather here and go out a buffer at a time; a piece is never
  // split, so a character is never cut in two between writes.
  static constexpr size_t kBatch = 64 * 1024;
  std::string batch_;
  bool firstField_ = true;
  bool firstItem_ = true;
};

// object[key] = the name as UTF-8, and object[key + "_hex"] when that is
// not valid UTF-8 (see above).
void PutName(nlohmann::json& object, const std::string& key,
             const char* name, size_t n);
