// A calendar date as the ledger stores it: day, month, year (little-endian).
#pragma once

#include <cstdint>

struct TData {
  uint8_t Dzien;    // day of month
  uint8_t Miesiac;  // month, normally 1..12 (not enforced)
  uint16_t Rok;     // full year, e.g. 2008
};
static_assert(sizeof(TData) == 4, "TData is stored as 4 bytes");

// The on-disk form is fixed little-endian whatever the host is.
inline TData LoadDate(const unsigned char* p) {
  return TData{p[0], p[1], static_cast<uint16_t>(p[2] | (p[3] << 8))};
}

inline void StoreDate(unsigned char* p, TData d) {
  p[0] = d.Dzien;
  p[1] = d.Miesiac;
  p[2] = static_cast<unsigned char>(d.Rok & 0xFF);
  p[3] = static_cast<unsigned char>(d.Rok >> 8);
}

inline bool IsEmptyDate(TData d) {
  return d.Dzien == 0 && d.Miesiac == 0 && d.Rok == 0;
}
