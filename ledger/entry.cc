/*
 * Re-stamps an entry in place: each date is loaded, changed and stored back.
 */
#include "ledger/entry.h"

void RestampEntry(TZapisKPR& entry, uint8_t month, uint16_t year) {
  for (size_t offset : DateFields) {
    TData date = LoadDate(entry.bytes + offset);
    RestampDate(date, month, year);
    StoreDate(entry.bytes + offset, date);
  }
}
