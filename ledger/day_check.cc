/*
 * Tests a date's day against the length of its month, and shows what a re-stamp would do by
 * working on a copy and comparing the two.
 */
#include "ledger/day_check.h"

#include "common/calendar.h"
#include "ledger/entry.h"

bool IsImpossibleDate(TData date) {
  if (IsEmptyDate(date)) return false;
  return date.Dzien < 1 || date.Dzien > DaysInMonth(date);
}

DateMarks MarkDate(TData date, uint8_t month, uint16_t year) {
  TData stamped = date;
  RestampDate(stamped, month, year);
  return DateMarks{
      stamped.Dzien != date.Dzien || stamped.Miesiac != date.Miesiac ||
          stamped.Rok != date.Rok,
      IsImpossibleDate(stamped), IsImpossibleDate(date)};
}
