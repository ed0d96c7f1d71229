// Fuzzes the integer syntax (ParseInt), the name rules (ParseLedgerName) and
// the names an office walk takes (IsScannedLedgerName) against plain
// references written from the rules, so that any byte string a user can
// type or a directory can hold gets the same verdict from both. The whole
// input is the text for each.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/mismatch.h"
#include "ledger/name_rules.h"

namespace {

struct Number {
  bool ok;
  int64_t value;
};

// Spaces, an optional sign, decimal digits or "$" and hex digits, nothing
// else; a value outside 32 bits is not a number.
Number ReferenceParseInt(const std::string& text) {
  size_t i = text.find_first_not_of(' ');
  if (i == std::string::npos) return {false, 0};
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  bool hex = i < text.size() && text[i] == '$';
  const std::string digits = text.substr(hex ? i + 1 : i);
  if (digits.empty()) return {false, 0};
  const std::string allowed =
      hex ? "0123456789abcdefABCDEF" : "0123456789";
  if (digits.find_first_not_of(allowed) != std::string::npos)
    return {false, 0};
  // Leading zeros do not count against the length.
  size_t first = digits.find_first_not_of('0');
  std::string significant =
      first == std::string::npos ? "0" : digits.substr(first);
  if (significant.size() > (hex ? 8u : 10u)) return {false, 0};
  int64_t magnitude = std::strtoll(significant.c_str(), nullptr, hex ? 16 : 10);
  int64_t value = negative ? -magnitude : magnitude;
  if (value < INT32_MIN || value > INT32_MAX) return {false, 0};
  return {true, value};
}

struct Period {
  NameVerdict verdict;
  int64_t year, month;
  NameFault fault = NameFault::None;
};

// The tests, in order; the first that fails decides.
Period ReferencePeriod(const std::string& name) {
  if (name.find('.') != 8)
    return {NameVerdict::Rejected, 0, 0, NameFault::DotPlace};
  if (name.find('?') != std::string::npos)
    return {NameVerdict::Rejected, 0, 0, NameFault::QuestionMark};
  Number year = ReferenceParseInt(name.substr(0, 4));
  if (!year.ok) return {NameVerdict::Rejected, 0, 0, NameFault::Year};
  if (year.value < 0 || year.value > 65535)
    return {NameVerdict::OutOfRange, 0, 0};
  Number month = ReferenceParseInt(name.substr(9, 2));
  if (!month.ok) return {NameVerdict::Rejected, 0, 0, NameFault::Month};
  if (month.value < 0 || month.value > 255)
    return {NameVerdict::OutOfRange, 0, 0};
  return {NameVerdict::Accepted, year.value, month.value};
}

// Four digits, K880 in either case, a dot, one or two digits; and perstam
// converts under that name.
bool ReferenceScanned(const std::string& name, Period* period) {
  if (name.size() != 10 && name.size() != 11) return false;
  const std::string digits = "0123456789";
  for (size_t i = 0; i < name.size(); ++i) {
    bool digit = digits.find(name[i]) != std::string::npos;
    if ((i < 4 || i > 8) && !digit) return false;
  }
  if (name.substr(5, 4) != "880." || (name[4] != 'K' && name[4] != 'k'))
    return false;
  *period = ReferencePeriod(name);
  return period->verdict == NameVerdict::Accepted;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  int32_t value = -1;
  bool ok = ParseInt(input.data(), input.size(), &value);
  Number expected = ReferenceParseInt(input);
  if (ok != expected.ok || value != (ok ? expected.value : 0))
    Mismatch("ParseInt", input);

  LedgerName got = ParseLedgerName(input.data(), input.size());
  Period period = ReferencePeriod(input);
  if (got.verdict != period.verdict || got.fault != period.fault ||
      (got.verdict == NameVerdict::Accepted &&
       (got.year != period.year || got.month != period.month)))
    Mismatch("ParseLedgerName", input);

  LedgerPeriod scanned{0, 0};
  Period reference{NameVerdict::Rejected, 0, 0};
  bool taken = IsScannedLedgerName(input.data(), input.size(), &scanned);
  if (taken != ReferenceScanned(input, &reference) ||
      (taken && (scanned.year != reference.year ||
                 scanned.month != reference.month)))
    Mismatch("IsScannedLedgerName", input);
  return 0;
}
