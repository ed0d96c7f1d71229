/*
 * Reads a period from a file name in layers: ParseInt converts the numbers, ParseLedgerName
 * applies its tests in order, and IsScannedLedgerName demands a stricter shape before it asks
 * ParseLedgerName. Text comes as pointer and length, so no closing zero is needed.
 */
#include "ledger/name_rules.h"

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

constexpr LedgerName Rejected(NameFault fault) {
  return LedgerName{NameVerdict::Rejected, 0, 0, fault};
}
constexpr LedgerName kOutOfRange{NameVerdict::OutOfRange, 0, 0};

}  // namespace

bool ParseInt(const char* text, size_t length, int32_t* value) {
  *value = 0;
  size_t i = 0;
  while (i < length && text[i] == ' ') ++i;
  bool negative = false;
  if (i < length && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < length && text[i] == '$') {
    base = 16;
    ++i;
  }
  if (i >= length) return false;
  // Accumulated wide so that a long text cannot overflow before it is
  // rejected; anything outside 32 bits is not a number here.
  int64_t magnitude = 0;
  for (; i < length; ++i) {
    int d = base == 16 ? HexDigit(text[i])
                       : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (d < 0) return false;
    magnitude = magnitude * base + d;
    // The bound is 2^31, one above INT32_MAX, so that -2147483648 gets through; the same digits
    // without a minus are refused after the loop.
    if (magnitude > (int64_t{1} << 31)) return false;
  }
  int64_t result = negative ? -magnitude : magnitude;
  if (result > INT32_MAX) return false;
  *value = static_cast<int32_t>(result);
  return true;
}

LedgerName ParseLedgerName(const char* name, size_t length) {
  size_t dot = 0;
  while (dot < length && name[dot] != '.') ++dot;
  // Past this test the length is at least 9, so the four year characters exist and length - 9
  // below cannot wrap around.
  if (dot != 8 || dot == length) return Rejected(NameFault::DotPlace);
  for (size_t i = 0; i < length; ++i)
    if (name[i] == '?') return Rejected(NameFault::QuestionMark);

  int32_t year;
  if (!ParseInt(name, 4, &year)) return Rejected(NameFault::Year);
  if (year < 0 || year > 65535) return kOutOfRange;

  // "2008K880.6" leaves one character, "2008K880.06x" three, of which two are read. With nothing
  // after the dot the length is 0 and ParseInt fails.
  size_t monthLength = length - 9 < 2 ? length - 9 : 2;
  int32_t month;
  if (!ParseInt(name + 9, monthLength, &month))
    return Rejected(NameFault::Month);
  if (month < 0 || month > 255) return kOutOfRange;
  return {NameVerdict::Accepted, static_cast<uint16_t>(year),
          static_cast<uint8_t>(month)};
}

bool IsScannedLedgerName(const char* name, size_t length,
                         LedgerPeriod* period) {
  // Must come first: the fixed indexes up to 8 below rely on it.
  if (length != 10 && length != 11) return false;
  if ((name[4] != 'K' && name[4] != 'k') || name[5] != '8' ||
      name[6] != '8' || name[7] != '0' || name[8] != '.')
    return false;
  for (size_t i = 0; i < length; ++i)
    if ((i < 4 || i > 8) && !IsDigit(name[i])) return false;
  LedgerName parsed = ParseLedgerName(name, length);
  if (parsed.verdict != NameVerdict::Accepted) return false;
  *period = LedgerPeriod{parsed.year, parsed.month};
  return true;
}
