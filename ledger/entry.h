// One entry of a monthly ledger file and the rule that re-stamps its dates.
// Only the five dates are interpreted; every other byte is the accounting
// package's and passes through untouched.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/tdata.h"

inline constexpr size_t EntrySize = 400;
inline constexpr size_t DateFieldCount = 5;
inline constexpr size_t DateFields[DateFieldCount] = {10, 14, 18, 22, 26};

struct TZapisKPR {
  unsigned char bytes[EntrySize];
};
static_assert(sizeof(TZapisKPR) == EntrySize);

// Sets month and year of a non-empty date; the day is kept as it is, even
// where the new month has no such day. Inline: the office counts every date
// of every file through it.
inline void RestampDate(TData& date, uint8_t month, uint16_t year) {
  if (IsEmptyDate(date)) return;
  date.Miesiac = month;
  date.Rok = year;
}

// Applies RestampDate to the five dates of one entry, in order.
void RestampEntry(TZapisKPR& entry, uint8_t month, uint16_t year);
