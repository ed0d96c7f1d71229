// The console on Windows: what the program writes to it (its own text in
// code page 852, names, progress, the one-write report), what it reads from
// it (a line typed, or redirected bytes), and Ctrl+C, noted rather than
// obeyed.
#include "platform/platform-win32.h"

#include <cstring>

#include "platform/command_line.h"
#include "platform/shown_name.h"
#include "platform/wtf8.h"

namespace {

// Ctrl+C is not to interrupt a run: it is only noted, for a program that
// asked (CatchInterrupt) to stop where it chooses. Ctrl+Break and the rest
// go on to the default handler, which ends the process at once. The
// handler runs on a thread of its own.
volatile LONG catching = 0;
volatile LONG interrupted = 0;
// The console input a question is being read from, while it is: a Ctrl+C
// then ends the line with an Enter of its own, for a console read does
// not always end by itself at the key (Wine's never does).
HANDLE askingInput = nullptr;
volatile LONG asking = 0;
BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT) return FALSE;
  if (InterlockedCompareExchange(&catching, 0, 0)) {
    InterlockedExchange(&interrupted, 1);
    if (InterlockedCompareExchange(&asking, 0, 0)) {
      INPUT_RECORD enter[2] = {};
      for (int i = 0; i < 2; ++i) {
        enter[i].EventType = KEY_EVENT;
        enter[i].Event.KeyEvent.bKeyDown = i == 0;
        enter[i].Event.KeyEvent.wRepeatCount = 1;
        enter[i].Event.KeyEvent.wVirtualKeyCode = VK_RETURN;
        enter[i].Event.KeyEvent.uChar.UnicodeChar = L'\r';
      }
      DWORD put;
      // Should it fail, the read ends with the next Enter typed, and the
      // Ctrl+C is told all the same.
      (void)WriteConsoleInputW(askingInput, enter, 2, &put);
    }
  }
  return TRUE;
}

}  // namespace

namespace win32 {

void Win32Platform::Start(int, char**) {
  // The argument comes from the command line as the system holds it, split
  // by the package's own rules rather than the C runtime's.
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  stdout_ = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode;
  console_ = stdout_ != nullptr && stdout_ != INVALID_HANDLE_VALUE &&
             GetConsoleMode(stdout_, &mode);
  stderr_ = GetStdHandle(STD_ERROR_HANDLE);
  errorConsole_ = stderr_ != nullptr && stderr_ != INVALID_HANDLE_VALUE &&
                  GetConsoleMode(stderr_, &mode);
  // The argument is turned into the OEM code page; names are then taken
  // in it too, or a name with national letters would open some other
  // file, or none. The office programs' names are WTF-8 inside, but
  // leave them in this code page where the output is no console.
  oemNames_ = NamesInOemCodePage(GetConsoleCP(), GetConsoleOutputCP(),
                                 GetOEMCP());
}

OsCode Win32Platform::ConsoleWrite(ConsoleText kind, const char* bytes,
                                   size_t n, size_t* shown) {
  OsCode code = WriteToStream(kind, bytes, n, shown);
  // Where the output stands, for a word of the program's own at its end.
  if (kind != ConsoleText::Progress && *shown > 0)
    lineEnded_ = bytes[*shown - 1] == '\n';
  return code;
}

OsCode Win32Platform::WriteToStream(ConsoleText kind, const char* bytes,
                                    size_t n, size_t* shown) {
  *shown = 0;
  if (kind == ConsoleText::Progress) {
    // Only ever written to a console (see ProgressIsShown).
    if (!errorConsole_) return ERROR_INVALID_HANDLE;
    return WriteWide(stderr_, kProgramCodePage, bytes, n, shown);
  }
  if (stdout_ == nullptr || stdout_ == INVALID_HANDLE_VALUE)
    return ERROR_INVALID_HANDLE;
  if (kind == ConsoleText::Report) {
    // One write: the report must not be split up by anything.
    DWORD put = 0;
    if (!WriteFile(stdout_, bytes, static_cast<DWORD>(n), &put, nullptr))
      return LastError();
    *shown = put;
    return put == n ? kOsOk : ERROR_WRITE_FAULT;
  }
  if (kind == ConsoleText::Name && unicode_)
    return WriteName(bytes, n, shown);
  if (!console_) return WriteAll(bytes, n, shown);
  // On the console the text goes as characters, so the Polish letters show
  // right whatever code page the console is set to.
  UINT codePage = kind == ConsoleText::Program ? kProgramCodePage
                  : kind == ConsoleText::Utf8  ? CP_UTF8
                  : oemNames_                  ? CP_OEMCP
                                               : CP_ACP;
  return WriteWide(stdout_, codePage, bytes, n, shown);
}

// Started on its own (a double click in Explorer, a shortcut), a program
// has a console window of its own, which closes as it ends: what it said,
// its help among it, would be gone before anyone read it. Then, and only
// then, it waits for a key. Started from cmd or a script it shares their
// console, which stays; with its output redirected nobody reads it now;
// without a console to read a key from there is none to wait for.
void Win32Platform::WaitIfAlone() {
  // Naciśnij dowolny klawisz...
  static const char kPressAnyKey[] = "Naci\x98nij dowolny klawisz...";
  if (!console_) return;
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode;
  if (input == nullptr || input == INVALID_HANDLE_VALUE ||
      !GetConsoleMode(input, &mode))
    return;
  // More than one (or none, a failure) is not alone; a list of one only
  // has room for one, and a longer one is told by its count.
  DWORD attached[1];
  if (GetConsoleProcessList(attached, 1) != 1) return;
  // Only a key pressed once the question shows counts: what was typed
  // before goes now, before the question, so that a key pressed the
  // moment it shows is not thrown away with it.
  FlushConsoleInputBuffer(input);
  size_t shown;
  if (!lineEnded_ && WriteWide(stdout_, kProgramCodePage, "\r\n", 2, &shown))
    return;
  if (WriteWide(stdout_, kProgramCodePage, kPressAnyKey,
                sizeof kPressAnyKey - 1, &shown))
    return;
  // A modifier alone is no key.
  for (;;) {
    INPUT_RECORD event;
    DWORD got = 0;
    if (!ReadConsoleInputW(input, &event, 1, &got) || got == 0) break;
    if (event.EventType != KEY_EVENT || !event.Event.KeyEvent.bKeyDown)
      continue;
    WORD key = event.Event.KeyEvent.wVirtualKeyCode;
    if (key != VK_SHIFT && key != VK_CONTROL && key != VK_MENU &&
        key != VK_LWIN && key != VK_RWIN && key != VK_CAPITAL &&
        key != VK_NUMLOCK && key != VK_SCROLL)
      break;
  }
  WriteWide(stdout_, kProgramCodePage, "\r\n", 2, &shown);
}

// A console, a character device or a pipe is watched or paced as it is
// written; a disk file is not. Unknown counts as watched: one dot a write
// is right everywhere, only slower.
bool Win32Platform::ConsoleIsLive() {
  return console_ || GetFileType(stdout_) != FILE_TYPE_DISK;
}

// A console handle, not a pipe, a file or the null device.
bool Win32Platform::OutputIsTerminal() { return console_; }

bool Win32Platform::InputIsTerminal() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode;
  return input != nullptr && input != INVALID_HANDLE_VALUE &&
         GetConsoleMode(input, &mode);
}

OsCode Win32Platform::ReadInputLine(char* out, size_t cap, size_t* n,
                                    bool* ended) {
  *n = 0;
  *ended = false;
  out[0] = '\0';
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE)
    return ERROR_INVALID_HANDLE;
  DWORD mode;
  if (GetConsoleMode(input, &mode))
    return ReadConsoleLine(input, out, cap, n, ended);
  // Redirected input is taken as the exact bytes, as redirected output
  // is written: code page 852 already. One byte a read, so that nothing
  // past the line is taken from whoever reads the input next.
  bool any = false;
  bool cut = false;
  size_t length = 0;
  for (;;) {
    char c;
    DWORD got = 0;
    if (!ReadFile(input, &c, 1, &got, nullptr)) {
      if (GetLastError() != ERROR_BROKEN_PIPE) return LastError();
      got = 0;  // the writer has gone: the end of the input
    }
    if (got == 0) {
      if (!any) *ended = true;
      break;
    }
    any = true;
    if (c == '\n') break;
    if (length < cap) {
      out[length++] = c;
    } else {
      cut = true;
    }
  }
  if (!cut && length > 0 && out[length - 1] == '\r') --length;
  out[length] = '\0';
  *n = length;
  return kOsOk;
}

bool Win32Platform::ProgressIsShown() { return errorConsole_; }

void Win32Platform::CatchInterrupt() { InterlockedExchange(&catching, 1); }

// The question goes where the person sees it: the program's console when
// standard output is it, else the console itself (CONOUT$), so that it
// never lands in the file standard output was sent to. A Ctrl+C while
// it waits ends the line (see OnConsoleControl); what was typed is then
// no answer.
OsCode Win32Platform::AskAtTerminal(const char* question, size_t n,
                                    char* out, size_t cap, size_t* got,
                                    bool* ended) {
  *got = 0;
  *ended = false;
  out[0] = '\0';
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode;
  if (input == nullptr || input == INVALID_HANDLE_VALUE ||
      !GetConsoleMode(input, &mode))
    return ERROR_INVALID_HANDLE;
  HANDLE console = INVALID_HANDLE_VALUE;
  if (!console_) {
    console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE) return LastError();
  }
  auto show = [&](const char* text, size_t length) -> OsCode {
    size_t shown;
    if (console == INVALID_HANDLE_VALUE)
      return ConsoleWrite(ConsoleText::Program, text, length, &shown);
    return WriteWide(console, kProgramCodePage, text, length, &shown);
  };
  OsCode code = show(question, n);
  if (code == kOsOk) {
    askingInput = input;
    InterlockedExchange(&asking, 1);
    // A Ctrl+C before the question showed ends it at once.
    if (!Interrupted()) code = ReadConsoleLine(input, out, cap, got, ended);
    InterlockedExchange(&asking, 0);
    // An interrupted read may fail or end; the Ctrl+C is what counts.
    if (Interrupted()) {
      code = kOsOk;
      *got = 0;
      out[0] = '\0';
    }
  }
  if (code == kOsOk && (*ended || Interrupted())) code = show("\r\n", 2);
  // Only the question went through it, and it is out already.
  if (console != INVALID_HANDLE_VALUE) (void)CloseHandle(console);
  return code;
}

bool Win32Platform::Interrupted() {
  return InterlockedCompareExchange(&interrupted, 0, 0) != 0;
}

// A line typed at the console, read as characters and turned into code
// page 852, as the program's text goes out the other way; a character
// 852 lacks becomes "?". The console's own editing makes the line; Ctrl+Z
// alone on it, as the system's own programs take it, ends the input.
OsCode Win32Platform::ReadConsoleLine(HANDLE input, char* out, size_t cap,
                                      size_t* n, bool* ended) {
  static wchar_t line[1024];
  size_t length = 0;
  bool any = false;
  bool cut = false;
  for (;;) {
    // One character a read: the console hands out the rest of the line,
    // and of any lines typed ahead, to the next reads.
    wchar_t c;
    DWORD got = 0;
    if (!ReadConsoleW(input, &c, 1, &got, nullptr)) return LastError();
    if (got == 0) {
      if (!any) *ended = true;
      break;
    }
    any = true;
    if (c == L'\n') break;
    if (length < sizeof line / sizeof line[0]) {
      line[length++] = c;
    } else {
      cut = true;
    }
  }
  if (!cut && length > 0 && line[length - 1] == L'\r') --length;
  if (length == 1 && line[0] == L'\x1A') {
    *ended = true;
    return kOsOk;
  }
  // At most one byte a unit of UTF-16 in code page 852 (a character it
  // lacks is "?"), so `length` units fit in as many bytes; a surrogate
  // pair is not split at the cut.
  if (length > cap) {
    length = cap;
    wchar_t last = length > 0 ? line[length - 1] : 0;
    if (last >= 0xD800 && last < 0xDC00) --length;
  }
  if (length == 0) return kOsOk;
  int bytes = WideCharToMultiByte(kProgramCodePage, 0, line,
                                  static_cast<int>(length), out,
                                  static_cast<int>(length), "?", nullptr);
  if (bytes <= 0) return LastError();
  out[bytes] = '\0';
  *n = static_cast<size_t>(bytes);
  return kOsOk;
}

OsCode Win32Platform::WriteAll(const char* p, size_t n, size_t* done) {
  OsCode code = TransferAll(n, done, [&](size_t at, DWORD want, DWORD* put) {
    return WriteFile(stdout_, p + at, want, put, nullptr);
  });
  if (code != kOsOk) return code;
  return *done == n ? kOsOk : ERROR_WRITE_FAULT;  // a write that took nothing
}

// `shown` counts the bytes whose characters went out.
OsCode Win32Platform::WriteWide(HANDLE out, UINT codePage, const char* bytes,
                                size_t n, size_t* shown) {
  // In pieces through a fixed buffer: the code pages met here give at most
  // one character per byte, and a piece never splits a double-byte
  // character (only a name in an Asian ANSI code page has them).
  static wchar_t wide[256];
  UINT leadBytes = codePage == CP_OEMCP ? GetOEMCP()
                   : codePage == CP_ACP ? GetACP()
                                        : codePage;
  while (n > 0) {
    size_t piece = 0;
    while (piece < n) {
      size_t step =
          IsDBCSLeadByteEx(leadBytes, static_cast<BYTE>(bytes[piece])) ? 2
                                                                        : 1;
      if (piece + step > 256) break;
      piece += step;
    }
    // Nor a UTF-8 sequence: a piece ends before a continuation byte.
    if (codePage == CP_UTF8 && piece < n) {
      size_t whole = piece;
      while (whole > 0 && (static_cast<BYTE>(bytes[whole]) & 0xC0) == 0x80)
        --whole;
      if (whole > 0) piece = whole;
    }
    if (piece > n) piece = n;  // a lead byte ending the text stands alone
    int count = MultiByteToWideChar(codePage, 0, bytes,
                                    static_cast<int>(piece), wide, 256);
    if (count <= 0) return LastError();
    size_t put;
    OsCode code = TransferAll(
        static_cast<size_t>(count), &put,
        [&](size_t at, DWORD want, DWORD* put) {
          return WriteConsoleW(out, wide + at, want, put, nullptr);
        });
    if (code != kOsOk || put != static_cast<size_t>(count)) {
      // The bytes of the characters that went out.
      size_t at = 0;
      for (size_t chars = 0; at < piece && chars < put; ++chars)
        at += IsDBCSLeadByteEx(leadBytes, static_cast<BYTE>(bytes[at])) &&
                      at + 1 < piece
                  ? 2
                  : 1;
      *shown += at;
      return code != kOsOk ? code : ERROR_WRITE_FAULT;
    }
    *shown += piece;
    bytes += piece;
    n -= piece;
  }
  return kOsOk;
}

// A name held as WTF-8, one character at a time: to a console as the
// character itself, elsewhere in code page 852, the program's own text's
// there, so that a line of a file or a pipe is in one code page whatever
// the system's (a viewer can show only one). What the output
// cannot carry goes as the escapes of its bytes ("\xd0\xa8"), as a
// control character does, never as a "?" that could read as another
// name: a character the code page lacks, a lone surrogate (no character
// at all), a byte that is no WTF-8. `shown` counts the bytes of the name
// whose characters went out whole.
OsCode Win32Platform::WriteName(const char* bytes, size_t n, size_t* shown) {
  // Most one character gives: the escapes of four bytes.
  constexpr size_t kMostOut = 16;
  wchar_t wide[256];
  char narrow[256];
  // After each character of the piece: how far the piece's output and
  // the name reach.
  struct Mark {
    size_t out, in;
  } marks[256];
  UINT codePage = kProgramCodePage;
  size_t at = 0;
  while (at < n) {
    size_t out = 0, count = 0, start = at;
    while (at < n && out + kMostOut <= 256) {
      uint32_t code;
      size_t step = NextWtf8(bytes + at, n - at, &code);
      bool character = step > 0 && !IsSurrogate(code);
      if (step == 0) step = 1;
      if (character && console_) {
        out += PutUnits(code, wide + out);
      } else {
        char coded[kMostOut];
        size_t length = character ? InCodePage(codePage, code, coded) : 0;
        if (length == 0)
          for (size_t k = 0; k < step; ++k)
            length += EscapeByte(static_cast<unsigned char>(bytes[at + k]),
                                 coded + length);
        for (size_t k = 0; k < length; ++k) {
          if (console_) {
            wide[out++] = static_cast<wchar_t>(coded[k]);
          } else {
            narrow[out++] = coded[k];
          }
        }
      }
      at += step;
      marks[count++] = {out, at - start};
    }
    size_t put = 0;
    OsCode code = TransferAll(out, &put, [&](size_t from, DWORD want,
                                             DWORD* moved) {
      return console_ ? WriteConsoleW(stdout_, wide + from, want, moved,
                                      nullptr)
                      : WriteFile(stdout_, narrow + from, want, moved,
                                  nullptr);
    });
    if (code != kOsOk || put != out) {
      for (size_t k = 0; k < count && marks[k].out <= put; ++k)
        *shown = start + marks[k].in;
      return code != kOsOk ? code : ERROR_WRITE_FAULT;
    }
    *shown = at;
  }
  return kOsOk;
}

}  // namespace win32
