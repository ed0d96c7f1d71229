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

// A command line put together argument by argument is split back into the
// same arguments, whatever bytes they hold.
TEST(AppendCommandLineArgument, TheSplitGivesEachArgumentBack) {
  const char* const arguments[] = {
      "C:\\Program Files\\KPR\\perstam.exe",
      "2008K880.6",
      "two words",
      "  spaces  around  ",
      "tab\there",
      "\x01" "control\x1f",
      "C:\\DANE\\",
      "\\",
      "\xA9\x88\xA5 \xBE\xFF",  // code page 852 and a byte 255
      "*?<>|&^%'",
      "x",
  };
  char line[512] = "";
  for (const char* a : arguments)
    ASSERT_EQ(Quoting::Done, AppendCommandLineArgument(line, sizeof line, a))
        << a;
  int index = 0;
  for (const char* a : arguments) EXPECT_EQ(Arg(line, index++, 64), a);
  EXPECT_EQ(Arg(line, index), "") << "nothing after the last one";
  EXPECT_EQ(std::string(line).substr(0, 50),
            "\"C:\\Program Files\\KPR\\perstam.exe\" \"2008K880.6\" \"t");
}

TEST(AppendCommandLineArgument, RefusesWhatTheSplitCannotGiveBack) {
  struct Row {
    const char* argument;
    size_t cap;
    Quoting result;
  } rows[] = {
      {"", 64, Quoting::CannotCarry},      // skipped like a separator
      {"a\"b", 64, Quoting::CannotCarry},  // quotes are always dropped
      {"\"", 64, Quoting::CannotCarry},
      {"abc", 8, Quoting::Done},           // x "abc" and the NUL: 8
      {"abcd", 8, Quoting::TooLong},
  };
  for (const Row& row : rows) {
    char line[64] = "x";
    EXPECT_EQ(row.result,
              AppendCommandLineArgument(line, row.cap, row.argument))
        << row.argument << " in " << row.cap;
    if (row.result != Quoting::Done) {
      EXPECT_STREQ("x", line) << "the line is left as it was";
    }
  }
  char first[4] = "";
  EXPECT_EQ(Quoting::Done, AppendCommandLineArgument(first, 4, "\xA9"));
  EXPECT_STREQ("\"\xA9\"", first) << "no space before the first";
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
