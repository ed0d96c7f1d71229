// The re-stamping command: the file name gives the period, and every date of
// every entry in that file is set to it, in place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/bounded_text.h"
#include "ledger/name_rules.h"

extern BoundedText<kFileNameMax> FileName;
extern uint16_t TargetYear;
extern uint8_t TargetMonth;
extern int32_t EntryCount;

// Tests FileName by the name rules; when it passes, sets TargetYear and
// TargetMonth. A number that converts but does not fit its field raises
// ERangeError.
bool PeriodFromName();

[[noreturn]] void ShowUsage();
[[noreturn]] void RunRestamp();

// The program's logic after start-up: argument, name test, then one of the
// two above.
[[noreturn]] void PerstamMain();
