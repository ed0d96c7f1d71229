#include "ledger/entry.h"

void RestampDate(TData& date, uint8_t month, uint16_t year) {
  if (IsEmptyDate(date)) return;
  date.Miesiac = month;
  date.Rok = year;
}

void RestampEntry(TZapisKPR& entry, uint8_t month, uint16_t year) {
  for (size_t offset : DateFields) {
    TData date = LoadDate(entry.bytes + offset);
    RestampDate(date, month, year);
    StoreDate(entry.bytes + offset, date);
  }
}
