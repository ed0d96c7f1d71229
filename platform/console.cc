#include "platform/console.h"

#include <cstring>

#include "platform/shown_name.h"

namespace {

// Windows hands names over in its ANSI or OEM code page, where the bytes of
// C1 are letters, unless the program takes them as Unicode (WTF-8);
// elsewhere a name may be UTF-8.
#ifdef _WIN32
constexpr bool kNamesMayBeUtf8 = false;
#else
constexpr bool kNamesMayBeUtf8 = true;
#endif

}  // namespace

OsCode ConsoleProgramText(const char* cp852) {
  return Os().ConsoleWrite(ConsoleText::Program, cp852, std::strlen(cp852));
}

OsCode ConsoleEscapedName(const char* text, size_t n) {
  // In pieces through a fixed buffer: any name, any length.
  char out[512];
  size_t done = 0;
  while (done < n) {
    size_t written;
    done += EscapeName(text + done, n - done,
                       kNamesMayBeUtf8 || Os().NamesAreUnicode(), out,
                       sizeof out, &written);
    if (OsCode code = Os().ConsoleWrite(ConsoleText::Name, out, written))
      return code;
  }
  return kOsOk;
}

OsCode ConsoleLineEnd() {
  return Os().ConsoleWrite(ConsoleText::Program, "\r\n", 2);
}
