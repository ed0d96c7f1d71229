/*
 * Builds ledger files as strings and re-stamps them in memory: the random ones serve as a test's
 * input and the re-stamped copy as the result it expects, with both finding the dates through the
 * same table of offsets.
 */
#include "tests/ledger_builder.h"

#include <random>

std::string Date(int day, int month, int year) {
  return std::string{static_cast<char>(day), static_cast<char>(month),
                     static_cast<char>(year & 0xFF),
                     static_cast<char>(year >> 8)};
}

std::string Entry(const std::array<std::string, 5>& dates, char fill) {
  std::string entry(kEntryBytes, fill);
  for (size_t k = 0; k < 5; ++k) entry.replace(kDateOffsets[k], 4, dates[k]);
  return entry;
}

std::string RandomLedger(int entries, size_t tail, unsigned seed) {
  std::mt19937 rnd(seed);
  std::string data(entries * kEntryBytes + tail, '\0');
  for (char& c : data) c = static_cast<char>(rnd());
  for (int i = 0; i < entries; ++i) {
    for (size_t k = 0; k < 5; ++k) {
      char* d = &data[i * kEntryBytes + kDateOffsets[k]];
      if (k > 0 && rnd() % 4 == 0) {
        d[0] = d[1] = d[2] = d[3] = 0;
      } else {
        // A fixed non-zero month keeps a date from reading as empty even if its other three bytes
        // come out zero.
        d[1] = 7;
        if (k == 0) d[0] = static_cast<char>(1 + rnd() % 31);
      }
    }
  }
  return data;
}

std::string Restamped(std::string data, uint8_t month, uint16_t year) {
  // Four entries and a 150-byte tail make 1750 bytes: the loop ends at 1600, since 2000 exceeds
  // the size.
  for (size_t e = 0; e + kEntryBytes <= data.size(); e += kEntryBytes) {
    for (size_t offset : kDateOffsets) {
      char* d = &data[e + offset];
      if (d[0] == 0 && d[1] == 0 && d[2] == 0 && d[3] == 0) continue;
      d[1] = static_cast<char>(month);
      d[2] = static_cast<char>(year & 0xFF);
      d[3] = static_cast<char>(year >> 8);
    }
  }
  return data;
}
