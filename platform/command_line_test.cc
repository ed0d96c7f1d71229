#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string Arg(const char* line, int index, size_t cap = 64) {
  char out[65];
  std::memset(out, 'X', sizeof out);
  size_t n = CommandLineArgument(line, index, out, cap);
  EXPECT_EQ(out[n], '\0') << "not NUL-ended: " << line;
  EXPECT_LE(n, cap);
  return std::string(out, n);
}

struct Case {
  const char* line;
  int index;
  const char* expected;
};

TEST(CommandLineArgument, SplitsByTheRules) {
  const Case cases[] = {
      // Separators: spaces, tabs and other control bytes, in runs.
      {"perstam 2008K880.6", 1, "2008K880.6"},
      {"perstam   2008K880.6   ", 1, "2008K880.6"},
      {"perstam\t2008K880.6", 1, "2008K880.6"},
      {"perstam\x01\x1f 2008K880.6\r\n", 1, "2008K880.6"},
      {"  perstam a b", 0, "perstam"},
      {"perstam a b", 2, "b"},
      // No argument, or an index past the last one.
      {"perstam", 1, ""},
      {"perstam   ", 1, ""},
      {"perstam a", 2, ""},
      {"", 0, ""},
      // An empty pair of quotes among the separators separates.
      {"perstam \"\" 2008K880.6", 1, "2008K880.6"},
      {"perstam \"\"\"\" \"\"2008K880.6", 1, "2008K880.6"},
      {"perstam \"\"", 1, ""},
      {"perstam a \"\" b", 2, "b"},
      // Quotes open a stretch anywhere; they are dropped, spaces inside kept.
      {"perstam \"2008 880.6\"", 1, "2008 880.6"},
      {"perstam 20\"08K8\"80.6 x", 1, "2008K880.6"},
      {"perstam 2008K880.6\"\"", 1, "2008K880.6"},
      {"perstam \"a b\"\"c d\" e", 1, "a bc d"},
      {"perstam \"a b\"\"c d\" e", 2, "e"},
      // A quote left open runs to the end of the line.
      {"perstam \"2008 880.6", 1, "2008 880.6"},
      {"perstam \"", 1, ""},
      {"perstam \" \" x", 1, " "},
      {"perstam \" \" x", 2, "x"},
      // A backslash is an ordinary character, also before a quote.
      {"perstam a\\\"b c\"d", 1, "a\\b cd"},
      {"perstam C:\\DANE\\2008K880.6", 1, "C:\\DANE\\2008K880.6"},
      // The program's name is split like any argument.
      {"\"C:\\Program Files\\perstam.exe\" 2008K880.6", 0,
       "C:\\Program Files\\perstam.exe"},
      {"\"C:\\Program Files\\perstam.exe\" 2008K880.6", 1, "2008K880.6"},
      // Bytes above 127 are characters, not separators.
      {"perstam \xa5\xff\x80x", 1, "\xa5\xff\x80x"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Arg(c.line, c.index), c.expected)
        << "line [" << c.line << "] index " << c.index;
}

TEST(CommandLineArgument, CutsToCapacity) {
  EXPECT_EQ(Arg("perstam 2008K880.6.bak", 1, 12), "2008K880.6.b");
  EXPECT_EQ(Arg("perstam \"2008 880.6 x\" y", 1, 4), "2008");
  EXPECT_EQ(Arg("perstam abc", 1, 0), "");
  // Cutting one argument does not shift the next.
  EXPECT_EQ(Arg("perstam abcdef \"gh ij\"", 2, 3), "gh ");
}

TEST(CommandLineArgument, RefusesNullLineAndNegativeIndex) {
  EXPECT_EQ(Arg(nullptr, 0), "");
  EXPECT_EQ(Arg("perstam a", -1), "");
}

TEST(NamesInOemCodePage, OnlyUnderADosConsole) {
  struct Cp {
    unsigned in, out, oem;
    bool oemNames;
  };
  const Cp cases[] = {
      {852, 852, 852, true},    // a Polish console as set up
      {437, 437, 437, true},
      {65001, 65001, 65001, true},  // both the OEM code page, whatever it is
      {852, 437, 852, true},    // both DOS code pages, not the same one
      {866, 869, 437, true},
      {1250, 1250, 852, false},  // a console switched to the ANSI page
      {852, 1250, 852, false},
      {65001, 65001, 852, false},
      {0, 0, 852, false},  // no console
      {858, 720, 720, false},  // 720 is no DOS code page of the list
  };
  for (const Cp& c : cases)
    EXPECT_EQ(NamesInOemCodePage(c.in, c.out, c.oem), c.oemNames)
        << c.in << " " << c.out << " " << c.oem;
}

}  // namespace
