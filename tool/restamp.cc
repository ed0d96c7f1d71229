#include "tool/restamp.h"

#include <cstdio>

#include "common/console.h"
#include "common/open_mode.h"
#include "ledger/entry.h"
#include "platform/platform.h"
#include "tool/report.h"
#include "tool/restamp_loop.h"
#include "tool/texts.h"

BoundedText<12> FileName;
uint16_t TargetYear;
uint8_t TargetMonth;
int32_t EntryCount;

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool ParseInt(const char* text, size_t length, int32_t* value) {
  *value = 0;
  size_t i = 0;
  while (i < length && text[i] == ' ') ++i;
  bool negative = false;
  if (i < length && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < length && text[i] == '$') {
    base = 16;
    ++i;
  }
  if (i >= length) return false;
  // Accumulated wide so that a long text cannot overflow before it is
  // rejected; anything outside 32 bits is not a number here.
  int64_t magnitude = 0;
  for (; i < length; ++i) {
    int d = base == 16 ? HexDigit(text[i])
                       : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (d < 0) return false;
    magnitude = magnitude * base + d;
    if (magnitude > (int64_t{1} << 31)) return false;
  }
  int64_t result = negative ? -magnitude : magnitude;
  if (result > INT32_MAX) return false;
  *value = static_cast<int32_t>(result);
  return true;
}

NameVerdict TestFileName() {
  const char* name = FileName.chars;
  size_t length = FileName.length;

  size_t dot = 0;
  while (dot < length && name[dot] != '.') ++dot;
  if (dot == length || dot != 8) return NameVerdict::Rejected;
  if (FileName.Empty()) return NameVerdict::Rejected;
  for (size_t i = 0; i < length; ++i)
    if (name[i] == '?') return NameVerdict::Rejected;

  int32_t year;
  if (!ParseInt(name, 4, &year)) return NameVerdict::Rejected;
  if (year < 0 || year > 65535) return NameVerdict::OutOfRange;
  TargetYear = static_cast<uint16_t>(year);

  size_t monthLength = length - 9 < 2 ? length - 9 : 2;
  int32_t month;
  if (!ParseInt(name + 9, monthLength, &month)) return NameVerdict::Rejected;
  if (month < 0 || month > 255) return NameVerdict::OutOfRange;
  TargetMonth = static_cast<uint8_t>(month);
  return NameVerdict::Accepted;
}

bool PeriodFromName() {
  NameVerdict verdict = TestFileName();
  if (verdict == NameVerdict::OutOfRange) RaiseRangeError();
  return verdict == NameVerdict::Accepted;
}

void ShowUsage() {
  static const char* const lines[] = {"",      "",      kUsage1, kUsage2,
                                      kUsage3, kUsage4, kUsage5, kUsage6,
                                      kUsage7, kUsage8, kUsage9};
  for (const char* line : lines) {
    CheckIo(ConsoleProgramText(line));
    CheckIo(ConsoleLineEnd());
  }
  EndProcess(0);
}

void RunRestamp() {
  Platform& os = Os();
  FileRef file;
  CheckIo(os.Open(FileName.chars, OpenMode, &file));

  uint64_t size;
  CheckIo(os.Size(file, &size));
  uint64_t count = size / EntrySize;
  // Checked before anything is written: a count that does not fit would
  // otherwise wrap and leave part of the file unconverted.
  if (count > static_cast<uint64_t>(INT32_MAX)) RaiseRangeError();
  EntryCount = static_cast<int32_t>(count);

  char number[16];
  int digits = std::snprintf(number, sizeof number, "%d", EntryCount);
  CheckIo(ConsoleProgramText(kConverting));
  CheckIo(ConsoleName(FileName.chars, FileName.length));
  CheckIo(ConsoleProgramText(kEntryCount));
  CheckIo(os.ConsoleWrite(ConsoleText::Program, number,
                               static_cast<size_t>(digits)));
  CheckIo(ConsoleLineEnd());

  RestampBatched(file, EntryCount, TargetMonth, TargetYear,
                 BatchEntriesFor(EntryCount));

  // Flushed before closing so that a write error the system reports late
  // (network shares do) ends in a report rather than in "Koniec.".
  CheckIo(os.Flush(file));
  CheckIo(os.Close(file));

  CheckIo(ConsoleLineEnd());
  CheckIo(ConsoleProgramText(kDone));
  CheckIo(ConsoleLineEnd());
  EndProcess(0);
}

void PerstamMain() {
  char argument[FileName.kMax + 1];
  size_t length = Os().FirstArgument(argument, FileName.kMax);
  FileName.Assign(argument, length);
  if (!PeriodFromName()) ShowUsage();
  RunRestamp();
}
