// How --verify tells what it finds, through one small interface whichever
// way it is told: Polish lines on the console, or the JSON document's
// parts. The reading says what it found of each copy, what failed and its
// figures, and never asks which; it ends through its teller, which hands
// the code to the one place a document is given it (EndWith).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "words/json_report.h"

// What a copy was found to be, and the system's code when unreadable.
enum class Found { Whole, Differs, Missing, Link, Unreadable, BadName };
struct CopyFound {
  Found found = Found::Whole;
  OsCode code = kOsOk;
};

class VerifyTeller {
 public:
  virtual ~VerifyTeller() = default;
  // Before anything else is told.
  virtual void Begin(JsonReport& report) const = 0;
  // The copies' results begin, and end.
  virtual void CopiesBegin(JsonReport& report) const = 0;
  virtual void CopiesEnd(JsonReport& report) const = 0;
  // The copy of `path`, at `copyPath`, as it was found.
  virtual void Copy(JsonReport& report, const std::string& path,
                    const std::string& copyPath,
                    const CopyFound& found) const = 0;
  // The run's own failure that ends it: `path` could not be read (`what`,
  // a word a script can test; `text`, the words).
  virtual void Failed(JsonReport& report, const char* what, const char* text,
                      const std::string& path, OsCode code) const = 0;
  // The journal refused before anything is read: `at`, a name on its way,
  // is one someone else could have written or swapped (`guard`).
  virtual void Untrusted(JsonReport& report, const std::string& journal,
                         const std::string& at, NameGuard guard) const = 0;
  // The figures, once the copies are over.
  virtual void Totals(JsonReport& report, uint64_t whole, uint64_t damaged,
                      size_t damagedLines) const = 0;
  // Ends the program with `code`, the document, if any, given it first.
  [[noreturn]] void End(JsonReport& report, int code) const;

 private:
  // `report`, if the verify is told in it; else none.
  virtual JsonReport* Document(JsonReport& report) const = 0;
};

// The teller for a verify told in JSON, or in words.
const VerifyTeller& VerifyTellerFor(bool json);
