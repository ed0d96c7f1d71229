// One JSON document on standard output, written piece by piece, so that a
// long listing never has to be held whole. Every value, and with it every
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
  void EndArray();

 private:
  void Put(const std::string& text);
  void Separate(bool& first);
  bool firstField_ = true;
  bool firstItem_ = true;
};

// object[key] = the name as UTF-8, and object[key + "_hex"] when that is
// not valid UTF-8 (see above).
void PutName(nlohmann::json& object, const std::string& key,
             const char* name, size_t n);
