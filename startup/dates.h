// Calendar arithmetic on TData, today's date with its neighbours, and the
// common-state block. All of it is worked out once at start and kept for the
// life of the process.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/calendar.h"
#include "common/tdata.h"

extern TData Today;
extern TData Tomorrow;
extern TData Yesterday;
extern TData WorkDate;
extern uint8_t WeekDay;  // of Today: 0 = Sunday .. 6 = Saturday

// The fields wrap like the unsigned fields they are: nothing here checks
// that a date is valid, and a month outside 1 to 12 simply moves on.
void NextMonth(TData& date);
void NextDay(TData& date);
void PrevDay(TData& date);

// Reads the local date once and settles Today and its neighbours.
void InitDates();

// The common-state module: its own copy of today's date and a state block
// that starts out cleared.
inline constexpr size_t kCommonBlockSize = 579;
extern uint8_t CommonBlock[kCommonBlockSize];
extern TData CommonDate;

// Needs Today, so it runs after InitDates.
void InitCommonState();
