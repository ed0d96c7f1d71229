#include "ledger/entry.h"

void RestampDate(TData& date, uint8_t month, uint16_t year) {
  if (IsEmptyData(date)) return;
  date.Miesiac = month;
  date.Rok = year;
}

void RestampEntry(TZapisKPR& entry, uint8_t month, uint16_t year) {
  for (size_t offset : DateFields) {
    TData date = LoadData(entry.bytes + offset);
    RestampDate(date, month, year);
    StoreData(entry.bytes + offset, date);
  }
}
