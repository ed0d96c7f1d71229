// Names and code pages on Windows: the command line and its arguments, the
// program's own path, the environment, a full path made of a name, and the
// turning of names between the program's form (WTF-8, or a code page for
// perstam) and the wide form the system's calls take.
#include "platform/platform-win32.h"

#include <cstring>
#include <cwchar>

#include "platform/command_line.h"
#include "platform/copy_cut.h"
#include "platform/wtf8.h"

namespace win32 {

void Win32Platform::UseUnicodeNames(bool on) { unicode_ = on; }

bool Win32Platform::NamesAreUnicode() { return unicode_; }

int Win32Platform::ArgumentCount() {
  // Empty arguments are skipped like separators here, so the first empty
  // one is the end.
  static char raw[kArgumentMax + 1];
  int count = 0;
  while (CommandLineArgument(CommandLine(), count + 1, raw, kArgumentMax) > 0)
    ++count;
  return count;
}

size_t Win32Platform::Argument(int index, char* out, size_t cap) {
  static char raw[kArgumentMax * 4 + 1];
  if (unicode_) {
    // As long as perstam's in characters, at up to four bytes each.
    size_t n = CommandLineArgument(CommandLine(), index, raw, sizeof raw - 1);
    return CutWhole(raw, n, out, cap);
  }
  size_t n = CommandLineArgument(GetCommandLineA(), index, raw, kArgumentMax);
  if (oemNames_) n = AnsiToOem(raw, n);
  return CopyCut(raw, n, out, cap);
}

size_t Win32Platform::ExecutablePath(char* out, size_t cap) {
  const char* path = SelfPath();
  return CopyCut(path, out, cap);
}

size_t Win32Platform::ModuleName(char* out, size_t cap) {
  const char* path = SelfPath();
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
  return CopyCut(name, out, cap);
}

size_t Win32Platform::CurrentDirectory(char* out, size_t cap) {
  static wchar_t wide[kWideMax];
  DWORD n = GetCurrentDirectoryW(kWideMax, wide);
  if (n >= kWideMax) n = 0;  // failed (0), or did not fit
  static char buffer[kNarrowMax];
  size_t length = Narrow(wide, n, buffer, sizeof buffer - 1);
  return CopyCut(buffer, length, out, cap);
}

void Win32Platform::ForEachEnv(bool (*visit)(const char*, void*), void* ctx) {
  if (unicode_) {
    wchar_t* block = GetEnvironmentStringsW();
    if (!block) return;
    // The longest entry the system keeps, in WTF-8.
    static char entry[32768 * 3 + 1];
    for (const wchar_t* e = block; *e; e += wcslen(e) + 1) {
      bool whole;
      size_t n = UnitsToWtf8(e, wcslen(e), entry, sizeof entry - 1, &whole);
      entry[n] = '\0';
      if (!visit(entry, ctx)) break;
    }
    FreeEnvironmentStringsW(block);
    return;
  }
  char* block = GetEnvironmentStrings();
  if (!block) return;
  for (const char* e = block; *e; e += std::strlen(e) + 1)
    if (!visit(e, ctx)) break;
  FreeEnvironmentStringsA(block);
}

OsCode Win32Platform::FullPath(const char* name, char* out, size_t cap) {
  out[0] = '\0';
  if (name[0] == '\0') return kOsFileNotFound;
  // The names alone: links and junctions are not followed here, nor short
  // (8.3) names made long; only "." and ".." go, and "/" becomes "\".
  wchar_t wide[kWideMax];
  if (OsCode code = Wide(name, wide)) return code;
  wchar_t full[kWideMax];
  DWORD n = GetFullPathNameW(wide, kWideMax, full, nullptr);
  if (n == 0) return LastError();
  if (n >= kWideMax) return kOsFilenameTooLong;  // the size it would need
  // A directory named with a separator at its end is the same directory
  // without it, but for a root ("C:\", "\\server\share\").
  while (n > 1 && full[n - 1] == L'\\' && full[n - 2] != L':' &&
         full[n - 2] != L'\\')
    --n;
  bool whole;
  size_t length = Narrow(full, n, out, cap, &whole);
  out[whole ? length : 0] = '\0';
  return whole ? kOsOk : kOsFilenameTooLong;
}

size_t Win32Platform::NameToUtf8(const char* name, size_t n, char* out,
                                 size_t cap) {
  // WTF-8 is UTF-8 already but for a lone surrogate, which stays as it
  // is for the caller to tell.
  if (unicode_) return CutWhole(name, n, out, cap);
  // Names are in the code page the file calls were set to. One buffer
  // for each thread: names are told from several at once.
  thread_local wchar_t wide[MAX_PATH * 4];
  int count = n == 0 ? 0
                     : MultiByteToWideChar(oemNames_ ? CP_OEMCP : CP_ACP, 0,
                                           name, static_cast<int>(n), wide,
                                           MAX_PATH * 4);
  int bytes = count <= 0 ? 0
                         : WideCharToMultiByte(CP_UTF8, 0, wide, count, out,
                                               static_cast<int>(cap),
                                               nullptr, nullptr);
  if (bytes <= 0) return CopyCut(name, n, out, cap);
  out[bytes] = '\0';
  return static_cast<size_t>(bytes);
}

size_t Win32Platform::NameAsPerstamTakesIt(const char* name, size_t n,
                                           char* out, size_t cap,
                                           size_t* taken) {
  if (!unicode_)
    return Platform::NameAsPerstamTakesIt(name, n, out, cap, taken);
  // As perstam's Argument gets it: the command line in the ANSI code
  // page, then, beside a DOS console, that turned into the OEM one.
  size_t put = 0, at = 0;
  while (at < n) {
    uint32_t code;
    size_t step = NextWtf8(name + at, n - at, &code);
    wchar_t units[2];
    int count = step == 0 ? 0 : static_cast<int>(PutUnits(code, units));
    if (step == 0) step = 1;
    char ansi[8], bytes[8];
    // A look-alike ("l" for "\u0142") would name another file than
    // the one meant: "?" instead, which perstam's rules refuse.
    BOOL lacked = FALSE;
    int length = count == 0 ? 0
                            : WideCharToMultiByte(CP_ACP,
                                                  WC_NO_BEST_FIT_CHARS,
                                                  units, count, ansi,
                                                  sizeof ansi, nullptr,
                                                  &lacked);
    if (length > 0 && !lacked && oemNames_) {
      count = MultiByteToWideChar(CP_ACP, 0, ansi, length, units, 2);
      length = count <= 0 ? 0
                          : WideCharToMultiByte(CP_OEMCP,
                                                WC_NO_BEST_FIT_CHARS,
                                                units, count, bytes,
                                                sizeof bytes, nullptr,
                                                &lacked);
    } else if (length > 0) {
      std::memcpy(bytes, ansi, static_cast<size_t>(length));
    }
    if (length <= 0 || lacked) {
      bytes[0] = '?';
      length = 1;
    }
    if (cap - put < static_cast<size_t>(length)) break;
    std::memcpy(out + put, bytes, static_cast<size_t>(length));
    put += static_cast<size_t>(length);
    at += step;
  }
  *taken = at;
  return put;
}

// The argument converted from the ANSI to the OEM code page, in place; a
// name keeps its length in the single-byte code pages.
size_t Win32Platform::AnsiToOem(char* text, size_t n) {
  if (n == 0) return 0;
  static wchar_t wide[kArgumentMax];
  static char oem[kArgumentMax * 2];
  int count = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(n),
                                  wide, kArgumentMax);
  if (count <= 0) return n;  // left as the system gave it
  int bytes = WideCharToMultiByte(CP_OEMCP, 0, wide, count, oem,
                                  sizeof oem, nullptr, nullptr);
  if (bytes <= 0) return n;
  size_t stored = static_cast<size_t>(bytes) < kArgumentMax
                      ? static_cast<size_t>(bytes)
                      : kArgumentMax;
  std::memcpy(text, oem, stored);
  text[stored] = '\0';
  return stored;
}

const char* Win32Platform::SelfPath() {
  static wchar_t wide[kWideMax];
  DWORD n = GetModuleFileNameW(nullptr, wide, kWideMax);
  if (n >= kWideMax) n = 0;  // failed (0), or cut short
  bool whole;
  size_t length = Narrow(wide, n, self_, sizeof self_ - 1, &whole);
  self_[whole ? length : 0] = '\0';
  return self_;
}

// The command line in the program's form: WTF-8, or as the system keeps
// it in the ANSI code page.
const char* Win32Platform::CommandLine() {
  if (!unicode_) return GetCommandLineA();
  static char line[32768 * 3 + 1];
  const wchar_t* wide = GetCommandLineW();
  bool whole;
  line[UnitsToWtf8(wide, wcslen(wide), line, sizeof line - 1, &whole)] =
      '\0';
  return line;
}

// The code page names are held in when they are not WTF-8 (see Start).
UINT Win32Platform::NameCodePage() const {
  return oemNames_ ? CP_OEMCP : CP_ACP;
}

// Name[0, n) as the wide calls take it, NUL-ended, into out (room for
// `cap` units with the NUL); *units tells how many stand before the NUL.
// 123 (an invalid name) for bytes that are no WTF-8, 206 for a name that
// does not fit.
OsCode Win32Platform::Wide(const char* name, size_t n, wchar_t* out, size_t cap,
                           size_t* units) const {
  *units = 0;
  if (cap == 0) return kOsFilenameTooLong;
  if (unicode_) {
    switch (Wtf8ToUnits(name, n, out, cap - 1, units)) {
      case Wtf8Result::Done: break;
      case Wtf8Result::NotWtf8: return ERROR_INVALID_NAME;
      case Wtf8Result::TooLong: return kOsFilenameTooLong;
    }
  } else if (n > 0) {
    int count = MultiByteToWideChar(NameCodePage(), 0, name,
                                    static_cast<int>(n), out,
                                    static_cast<int>(cap - 1));
    if (count <= 0)
      return GetLastError() == ERROR_INSUFFICIENT_BUFFER
                 ? kOsFilenameTooLong
                 : LastError();
    *units = static_cast<size_t>(count);
  }
  out[*units] = L'\0';
  return kOsOk;
}

OsCode Win32Platform::Wide(const char* name, wchar_t (&out)[kWideMax]) const {
  size_t units;
  return Wide(name, std::strlen(name), out, kWideMax, &units);
}

// Units name[0, n) (at most kWideMax) in the program's form into out
// (room for `cap` bytes; no NUL added), cut between characters; *whole
// tells whether all of it went. In a code page a character it lacks
// becomes what the ANSI calls make of it ("?"): perstam's old rule.
size_t Win32Platform::Narrow(const wchar_t* name, size_t n, char* out,
                             size_t cap, bool* whole) const {
  bool all = true;
  size_t length = 0;
  if (unicode_) {
    length = UnitsToWtf8(name, n, out, cap, &all);
  } else if (n > 0) {
    char buffer[kNarrowMax];
    int bytes = WideCharToMultiByte(NameCodePage(), 0, name,
                                    static_cast<int>(n), buffer,
                                    sizeof buffer, nullptr, nullptr);
    size_t got = bytes > 0 ? static_cast<size_t>(bytes) : 0;
    all = got > 0 && got <= cap;
    length = got < cap ? got : cap;
    std::memcpy(out, buffer, length);
  }
  if (whole) *whole = all;
  return length;
}

// WTF-8 text[0, n) cut to `cap` bytes between characters (a byte that is
// no WTF-8 counts as one) and NUL-ended: out holds cap + 1.
size_t Win32Platform::CutWhole(const char* text, size_t n, char* out,
                               size_t cap) {
  size_t length = 0;
  while (length < n) {
    uint32_t code;
    size_t step = NextWtf8(text + length, n - length, &code);
    if (step == 0) step = 1;
    if (cap - length < step) break;
    length += step;
  }
  return CopyCut(text, length, out, cap);
}

// A character (no surrogate) in code page `codePage` exactly, into out
// (room for 16); 0 when the code page lacks it, where the system would
// give "?" or a look-alike ("l" for "\u0142").
size_t Win32Platform::InCodePage(UINT codePage, uint32_t code, char* out) {
  if (code < 0x80) {
    out[0] = static_cast<char>(code);
    return 1;
  }
  if (codePage == CP_UTF8) return PutWtf8(code, out);
  wchar_t units[2];
  int count = static_cast<int>(PutUnits(code, units));
  BOOL lacked = FALSE;
  int bytes = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, units,
                                  count, out, 16, nullptr, &lacked);
  return bytes > 0 && !lacked ? static_cast<size_t>(bytes) : 0;
}

// A character's UTF-16 units into out (room for 2); returns how many.
size_t Win32Platform::PutUnits(uint32_t code, wchar_t* out) {
  if (code < 0x10000) {
    out[0] = static_cast<wchar_t>(code);
    return 1;
  }
  out[0] = static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10));
  out[1] = static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
  return 2;
}

}  // namespace win32
