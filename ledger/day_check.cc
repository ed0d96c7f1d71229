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

void CountDates(const unsigned char* entries, size_t count, uint8_t month,
                uint16_t year, DateCounts& counts) {
  // After the re-stamp every non-empty date has the target month and year,
  // so only its day decides whether it is impossible.
  uint8_t days = DaysInMonth(TData{1, month, year});
  for (size_t i = 0; i < count; ++i) {
    for (size_t offset : DateFields) {
      TData date = LoadDate(entries + i * EntrySize + offset);
      if (IsEmptyDate(date)) continue;
      counts.changes += date.Miesiac != month || date.Rok != year;
      if (date.Dzien < 1 || date.Dzien > days) {
        ++counts.impossible;
        counts.impossibleNow += IsImpossibleDate(date);
      }
    }
  }
}
