// Monthly ledger files for the tests, built from bytes written out here
// rather than from the code's own layout constants: 400-byte entries, five
// dates at bytes 10, 14, 18, 22 and 26, each day, month and a little-endian
// year.
#pragma once

#include <array>
#include <cstdint>
#include <string>

inline constexpr size_t kEntryBytes = 400;
inline constexpr size_t kDateOffsets[5] = {10, 14, 18, 22, 26};

// A date's four bytes as the file holds them.
std::string Date(int day, int month, int year);
// The empty date: four zero bytes.
inline const std::string kNoDate(4, '\0');

// One entry: the five dates given, every other byte `fill`.
std::string Entry(const std::array<std::string, 5>& dates, char fill = 'Z');

// `entries` entries of random bytes (from `seed`) and `tail` bytes after
// them. Each date is empty at one chance in four, else dated July; the
// first date of each entry is never empty, so every entry has a date that a
// re-stamp to another month changes.
std::string RandomLedger(int entries, size_t tail, unsigned seed);

// The re-stamp rule written out plainly: every date of every whole entry
// that is not four zero bytes gets the month and the year; the day, every
// other byte and the tail stay.
std::string Restamped(std::string data, uint8_t month, uint16_t year);
