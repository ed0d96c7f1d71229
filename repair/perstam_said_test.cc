// The lines of perstam's output the journal and the messages keep.
#include <gtest/gtest.h>

#include <string>

#include "repair/perstam_said.h"

namespace {

// The rows cover what is left when lines are missing. With "a\nb\nc\n" each later line replaces
// the one before as the last, so b goes; with a single line, that line is also the last.
TEST(PerstamSaid, TheFirstAndTheLastLineWithoutTheDots) {
  struct {
    const char* name;
    std::string output;
    std::string said;
    std::string last;
  } cases[] = {
      {"repaired", "Konwertuj\xA9 dane z 2008K880.6. Ilo\x98\x86 pozycji 5\r\n"
                   ".....\r\nKoniec.\r\n",
       "Konwertuj\xA9 dane z 2008K880.6. Ilo\x98\x86 pozycji 5\r\nKoniec.\r\n",
       "Koniec."},
      {"a report after the dots on their line",
       "PERSTAM\r\n...Exception EInOutError: I/O error 5.\r\n",
       "PERSTAM\r\nException EInOutError: I/O error 5.\r\n",
       "Exception EInOutError: I/O error 5."},
      {"one line without its end", "I/O error 32.", "I/O error 32.",
       "I/O error 32."},
      {"dots and nothing more", "....\r\n...", "", ""},
      {"nothing", "", "", ""},
      {"the middle lines go too", "a\nb\nc\n", "a\nc\n", "c"},
      {"a dot inside a line stays", "a.b\n..c.d.\n", "a.b\nc.d.\n", "c.d."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The length goes with the pointer, so the empty row is a length of 0. Both functions get the
    // same bytes: the first keeps the line ends, the second drops them from its line.
    EXPECT_EQ(c.said, PerstamSaid(c.output.data(), c.output.size()));
    EXPECT_EQ(c.last, PerstamLastLine(c.output.data(), c.output.size()));
  }
}

}  // namespace
