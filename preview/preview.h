// kprdaty: shows the dates of a monthly ledger file and marks those that
// perstam would change, without writing the file. The period comes from the
// file name by perstam's own rules, or from the --period option.
#pragma once

#include <cstdint>

// Exit codes, for scripts.
inline constexpr int kExitNothingToChange = 0;  // also after --help
inline constexpr int kExitWouldChange = 1;
inline constexpr int kExitError = 2;

// Reads --period's value "YEAR.MONTH": the same number forms as the name
// (decimal, or $ and hex digits), a year of 0 to 65535 and a month of 1 to
// 12.
bool ParsePeriod(const char* text, uint16_t* year, uint8_t* month);

// The program's logic after the platform's start; always ends the process.
[[noreturn]] void PreviewMain();
