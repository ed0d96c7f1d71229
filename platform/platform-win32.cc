// The Windows implementation of the platform interface, on the Win32 calls
// the package's programs have always used: the one instance, the code a
// failed call leaves, and the clock. The services are each in a file of
// their own (see platform-win32.h).
#include "platform/platform-win32.h"

namespace win32 {

OsCode LastError() {
  DWORD code = GetLastError();
  // A failed call that left no code is still a failure.
  return code != 0 ? static_cast<OsCode>(code) : ERROR_GEN_FAILURE;
}

void Win32Platform::GetLocalDate(LocalDate* out) {
  LocalTime now;
  GetLocalTime(&now);
  *out = now.date;
}

void Win32Platform::GetLocalTime(LocalTime* out) {
  SYSTEMTIME t;
  ::GetLocalTime(&t);
  out->date.year = t.wYear;
  out->date.month = static_cast<uint8_t>(t.wMonth);
  out->date.day = static_cast<uint8_t>(t.wDay);
  out->date.weekDay = static_cast<uint8_t>(t.wDayOfWeek);
  out->hour = static_cast<uint8_t>(t.wHour);
  out->minute = static_cast<uint8_t>(t.wMinute);
  out->second = static_cast<uint8_t>(t.wSecond);
}

uint64_t Win32Platform::Milliseconds() { return GetTickCount64(); }

}  // namespace win32

Platform& NativePlatform() {
  static win32::Win32Platform platform;
  return platform;
}
