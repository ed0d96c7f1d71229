// The re-stamping command: the file name gives the period, and every date of
// every entry in that file is set to it, in place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/bounded_text.h"

extern BoundedText<12> FileName;
extern uint16_t TargetYear;
extern uint8_t TargetMonth;
extern int32_t EntryCount;

// Integer text: leading spaces, an optional sign, decimal digits or "$" and
// hex digits, nothing after them. On failure the value is 0.
bool ParseInt(const char* text, size_t length, int32_t* value);

// The outcome of the name tests, for a caller that must not end the process.
enum class NameVerdict { Rejected, Accepted, OutOfRange };

// Tests FileName as PeriodFromName does, stopping at the same test; sets
// TargetYear and TargetMonth when it passes. Never raises: a number that
// converts but does not fit its field gives OutOfRange.
NameVerdict TestFileName();

// Tests FileName; when it passes, sets TargetYear and TargetMonth. A number
// that converts but does not fit its field raises ERangeError.
bool PeriodFromName();

[[noreturn]] void ShowUsage();
[[noreturn]] void RunRestamp();

// The program's logic after start-up: argument, name test, then one of the
// two above.
[[noreturn]] void PerstamMain();
