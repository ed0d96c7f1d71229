// Days a month does not have. A re-stamp keeps the day, so 31 July becomes
// 31 June; such entries must be corrected by hand in the package afterwards,
// and the preview points them out.
#pragma once

#include <cstdint>

#include "common/calendar.h"
#include "common/tdata.h"
#include "ledger/entry.h"

// True for a non-empty date whose day its month does not have: day 0, a day
// past the month's length, or any day of a month outside 1 to 12. An empty
// date is never impossible.
inline bool IsImpossibleDate(TData date) {
  if (IsEmptyDate(date)) return false;
  return date.Dzien < 1 || date.Dzien > DaysInMonth(date);
}

// What a re-stamp to (month, year) does to one date.
struct DateMarks {
  bool changes;         // the re-stamp alters the date
  bool impossible;      // after the re-stamp it names a day that is not
  bool impossibleNow;   // it names such a day already, before the re-stamp
};
// Inline, as the office counts every date of every file through it.
inline DateMarks MarkDate(TData date, uint8_t month, uint16_t year) {
  TData stamped = date;
  RestampDate(stamped, month, year);
  return DateMarks{
      stamped.Dzien != date.Dzien || stamped.Miesiac != date.Miesiac ||
          stamped.Rok != date.Rok,
      IsImpossibleDate(stamped), IsImpossibleDate(date)};
}
