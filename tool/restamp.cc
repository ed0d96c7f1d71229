#include "tool/restamp.h"

#include <cstdio>

#include "ledger/entry.h"
#include "platform/console.h"
#include "platform/open_mode.h"
#include "platform/platform.h"
#include "tool/report.h"
#include "tool/restamp_loop.h"
#include "tool/texts.h"

BoundedText<kFileNameMax> FileName;
uint16_t TargetYear;
uint8_t TargetMonth;
int32_t EntryCount;

bool PeriodFromName() {
  LedgerName name = ParseLedgerName(FileName.chars, FileName.length);
  if (name.verdict == NameVerdict::OutOfRange) RaiseRangeError();
  if (name.verdict != NameVerdict::Accepted) return false;
  TargetYear = name.year;
  TargetMonth = name.month;
  return true;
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
  // The name as typed, but never a control byte raw: kprnapraw and scripts
  // hand perstam names that came from the disk.
  CheckIo(ConsoleEscapedName(FileName.chars, FileName.length));
  CheckIo(ConsoleProgramText(kEntryCount));
  CheckIo(os.ConsoleWrite(ConsoleText::Program, number,
                               static_cast<size_t>(digits)));
  CheckIo(ConsoleLineEnd());

  RestampFile(file, EntryCount, TargetMonth, TargetYear);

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
  size_t length = Os().Argument(1, argument, FileName.kMax);
  FileName.Assign(argument, length);
  if (!PeriodFromName()) ShowUsage();
  RunRestamp();
}
