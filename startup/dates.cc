/*
 * Sets the program's shared dates from one reading of the local clock, and steps dates by a day or
 * month across month and year ends.
 */
#include "startup/dates.h"

#include <cstring>

#include "platform/platform.h"

TData Today{};
TData Tomorrow{};
TData Yesterday{};
TData WorkDate{};
uint8_t WeekDay = 0;

uint8_t CommonBlock[kCommonBlockSize];
TData CommonDate{};

void NextMonth(TData& date) {
  date.Miesiac = static_cast<uint8_t>(date.Miesiac + 1);
  if (date.Miesiac > 12) {
    date.Miesiac = 1;
    date.Rok = static_cast<uint16_t>(date.Rok + 1);
  }
}

// 31.12.2023 becomes day 1, then NextMonth carries month 13 to 1.2024.
void NextDay(TData& date) {
  if (DaysInMonth(date) > date.Dzien) {
    date.Dzien = static_cast<uint8_t>(date.Dzien + 1);
  } else {
    date.Dzien = 1;
    NextMonth(date);
  }
}

void PrevDay(TData& date) {
  if (date.Dzien > 1) {
    date.Dzien = static_cast<uint8_t>(date.Dzien - 1);
    return;
  }
  // Day 0 counts as day 1: both step back into the previous month.
  if (date.Miesiac <= 1) {
    date.Miesiac = 12;
    date.Rok = static_cast<uint16_t>(date.Rok - 1);
  } else {
    date.Miesiac = static_cast<uint8_t>(date.Miesiac - 1);
  }
  // Taken after the month has changed: 1 May gives 30, April's length.
  date.Dzien = DaysInMonth(date);
}

void InitDates() {
  LocalDate now{};
  Os().GetLocalDate(&now);
  Today = TData{now.day, now.month, now.year};
  WeekDay = now.weekDay;
  Tomorrow = Today;
  NextDay(Tomorrow);
  Yesterday = Today;
  PrevDay(Yesterday);
  WorkDate = Today;
}

// Call after InitDates, or CommonDate copies a Today that is still all zeros.
void InitCommonState() {
  std::memset(CommonBlock, 0, sizeof CommonBlock);
  CommonDate = Today;
}
