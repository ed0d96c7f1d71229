#include "platform/console.h"

#include <cstring>

OsCode ConsoleProgramText(const char* cp852) {
  return Os().ConsoleWrite(ConsoleText::Program, cp852, std::strlen(cp852));
}

OsCode ConsoleName(const char* text, size_t n) {
  return Os().ConsoleWrite(ConsoleText::Name, text, n);
}

OsCode ConsoleLineEnd() {
  return Os().ConsoleWrite(ConsoleText::Program, "\r\n", 2);
}
