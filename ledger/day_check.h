// Days a month does not have. A re-stamp keeps the day, so 31 July becomes
// 31 June; such entries must be corrected by hand in the package afterwards,
// and the preview points them out.
#pragma once

#include <cstdint>

#include "common/tdata.h"

// True for a non-empty date whose day its month does not have: day 0, a day
// past the month's length, or any day of a month outside 1 to 12. An empty
// date is never impossible.
bool IsImpossibleDate(TData date);

// What a re-stamp to (month, year) does to one date.
struct DateMarks {
  bool changes;         // the re-stamp alters the date
  bool impossible;      // after the re-stamp it names a day that is not
  bool impossibleNow;   // it names such a day already, before the re-stamp
};
DateMarks MarkDate(TData date, uint8_t month, uint16_t year);
