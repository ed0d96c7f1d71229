// The calendar: proleptic Gregorian, on the 16-bit years a date stores.
// Start-up's date arithmetic and the preview's check for days a month does
// not have both count the month's days by this one rule.
#pragma once

#include <cstdint>

#include "common/tdata.h"

// Month lengths, months 1 to 12, in a year that is not a leap year.
inline constexpr uint8_t MonthDays[12] = {31, 28, 31, 30, 31, 30,
                                          31, 31, 30, 31, 30, 31};

inline bool IsLeapYear(uint16_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// 0 for a month outside 1 to 12.
inline uint8_t DaysInMonth(TData date) {
  if (date.Miesiac < 1 || date.Miesiac > 12) return 0;
  if (date.Miesiac == 2 && IsLeapYear(date.Rok)) return 29;
  return MonthDays[date.Miesiac - 1];
}
