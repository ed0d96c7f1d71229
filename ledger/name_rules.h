// The rules that turn a monthly file's name into its period. Pure: they read
// only their arguments, so the tool, the preview and the fuzzer share them
// without sharing any state.
#pragma once

#include <cstddef>
#include <cstdint>

// Only this many characters of an argument count as the name: a longer one
// is cut, for the tests below and for opening the file alike. Cutting is
// the caller's part.
inline constexpr size_t kFileNameMax = 12;

// Integer text: leading spaces, an optional sign, decimal digits or "$" and
// hex digits, nothing after them. On failure the value is 0.
bool ParseInt(const char* text, size_t length, int32_t* value);

enum class NameVerdict {
  Rejected,    // not a monthly file's name: the help text
  Accepted,    // year and month hold the period
  OutOfRange,  // a number converts but does not fit its field
};

// Which test a Rejected name failed, for a message that says so.
enum class NameFault {
  None,
  DotPlace,      // not exactly eight characters before the first dot
  QuestionMark,  // a "?" in the name
  Year,          // characters 1 to 4 are no number
  Month,         // characters 10 and 11 are no number
};

struct LedgerName {
  NameVerdict verdict;
  uint16_t year;  // set when Accepted
  uint8_t month;  // set when Accepted
  NameFault fault = NameFault::None;  // set when Rejected
};

struct LedgerPeriod {
  uint16_t year;
  uint8_t month;
};

// A name may state month 0 or one past 12; perstam writes it into every
// date all the same.
inline bool PeriodIsAMonth(LedgerPeriod period) {
  return period.month >= 1 && period.month <= 12;
}

// The tests in their fixed order; the first that fails decides. Exactly
// eight characters before the first dot, no "?", characters 1 to 4 the
// year, characters 10 and 11 (as many as there are) the month. A year that
// does not fit is OutOfRange before the month is looked at.
LedgerName ParseLedgerName(const char* name, size_t length);

// A name the office walk takes for a monthly file: the ledger's own shape,
// rrrrK880.mm (four digits, K880 in any case, a one- or two-digit month),
// and one that ParseLedgerName accepts, so that perstam run on it converts
// rather than showing its help. Sets `period` to what the name states.
bool IsScannedLedgerName(const char* name, size_t length,
                         LedgerPeriod* period);
