// Fuzzes the integer syntax (ParseInt) and the name rules (PeriodFromName)
// against plain references written from the rules, so that any byte string
// a user can type gets the same verdict from both.
//
// The whole input is the text for ParseInt; its first twelve bytes are the
// file name, as the program keeps no more of an argument.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/fake_platform.h"
#include "tool/restamp.h"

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

enum class Verdict { Rejected, Accepted, OutOfRange };

struct Period {
  Verdict verdict;
  int64_t year, month;
};

// The five tests, in order; the first that fails decides.
Period ReferencePeriod(const std::string& name) {
  if (name.find('.') != 8) return {Verdict::Rejected, 0, 0};
  if (name.find('?') != std::string::npos) return {Verdict::Rejected, 0, 0};
  Number year = ReferenceParseInt(name.substr(0, 4));
  if (!year.ok) return {Verdict::Rejected, 0, 0};
  if (year.value < 0 || year.value > 65535)
    return {Verdict::OutOfRange, 0, 0};
  Number month = ReferenceParseInt(name.substr(9, 2));
  if (!month.ok) return {Verdict::Rejected, 0, 0};
  if (month.value < 0 || month.value > 255)
    return {Verdict::OutOfRange, 0, 0};
  return {Verdict::Accepted, year.value, month.value};
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() &&
         text.compare(text.size() - end.size(), end.size(), end) == 0;
}

[[noreturn]] void Mismatch(const char* what, const std::string& input) {
  std::fprintf(stderr, "%s differs for \"", what);
  for (unsigned char c : input) std::fprintf(stderr, "\\x%02X", c);
  std::fprintf(stderr, "\"\n");
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  int32_t value = -1;
  bool ok = ParseInt(input.data(), input.size(), &value);
  Number expected = ReferenceParseInt(input);
  if (ok != expected.ok || value != (ok ? expected.value : 0))
    Mismatch("ParseInt", input);

  // A range error ends the "process": the fake turns that into an
  // exception and keeps the report.
  static FakePlatform os;
  os.console.clear();
  FileName.Assign(input.data(), input.size());
  const std::string name(FileName.chars, FileName.length);
  Period period = ReferencePeriod(name);
  TargetYear = 0;
  TargetMonth = 0;
  bool accepted = false;
  int exitCode = RunToExit([&] {
    accepted = PeriodFromName();
    throw FakeExit{-2};  // returned normally
  });
  switch (period.verdict) {
    case Verdict::Rejected:
      if (exitCode != -2 || accepted) Mismatch("PeriodFromName", name);
      break;
    case Verdict::Accepted:
      if (exitCode != -2 || !accepted || TargetYear != period.year ||
          TargetMonth != period.month)
        Mismatch("PeriodFromName", name);
      break;
    case Verdict::OutOfRange:
      if (exitCode != 1 ||
          os.console.find("Exception ERangeError in module ") != 0 ||
          !EndsWith(os.console, "\r\nRange check error."))
        Mismatch("PeriodFromName", name);
      break;
  }
  return 0;
}
