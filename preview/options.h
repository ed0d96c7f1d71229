// kprdaty's command line: options, then the names (one file, or after
// --scan the directories). One record, filled here and read by both views.
// --help and every usage error end the process here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/bounded_text.h"
#include "ledger/name_rules.h"

// Arguments are looked at up to this index; one more is "too many". The
// limit is perstam's, for the one file it is named; --scan takes any
// number of directories.
inline constexpr int kArgumentsScanned = 16;
// The longest argument taken; a longer one is refused, not cut, so that no
// other file than the one named is ever opened.
inline constexpr size_t kArgumentMax = 255;

struct Options {
  bool scan = false;
  bool json = false;
  bool changesOnly = false;           // --scan only
  bool toChangeOnly = false;          // --scan only; narrower than the above
  std::vector<std::string> exclude;   // --scan only: name patterns
  bool periodFromOption = false;
  LedgerPeriod period{};              // when periodFromOption
  BoundedText<kArgumentMax> file;     // the one file to show
  std::vector<std::string> directories;  // with --scan
};

void TakeArguments(Options& options);

// Reads --period's value "YEAR.MONTH": the same number forms as the name
// (decimal, or $ and hex digits), a year of 0 to 65535 and a month of 1 to
// 12.
bool ParsePeriod(const char* text, uint16_t* year, uint8_t* month);

// "Błąd: <text><value><after>", a line end and the pointer to the help;
// ends the process as an error.
[[noreturn]] void UsageError(const char* text, const char* value = nullptr,
                             size_t valueLength = 0,
                             const char* after = nullptr);
