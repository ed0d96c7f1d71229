// Bounded texts at and past their capacity: what is kept, the length, the
// NUL after the last character, and that nothing past the end is touched.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/bounded_text.h"

namespace {

// A text of capacity 5 with guard bytes after it: a write past chars[5]
// shows in `after`.
struct Guarded {
  BoundedText<5> text;
  char after[8];
  Guarded() { std::memset(after, '#', sizeof after); }
  bool Untouched() const {
    return std::string(after, sizeof after) == std::string(8, '#');
  }
};

std::string Held(const BoundedText<5>& t) {
  EXPECT_EQ(std::strlen(t.chars), t.length) << "the NUL is out of place";
  return std::string(t.chars, t.length);
}

TEST(BoundedText, AppendUpToAndPastTheCapacity) {
  struct Case {
    const char* start;
    const char* added;
    const char* held;
  } cases[] = {
      {"", "abcd", "abcd"},      // one short of full
      {"", "abcde", "abcde"},    // exactly full
      {"", "abcdef", "abcde"},   // one past: cut
      {"ab", "cde", "abcde"},    // filled up exactly
      {"ab", "cdefgh", "abcde"}, // past: cut to the room left
      {"abcde", "x", "abcde"},   // full already: nothing more
      {"abcde", "", "abcde"},
      {"abcd", "xy", "abcdx"},
  };
  for (const Case& c : cases) {
    Guarded g;
    g.text.Assign(c.start);
    g.text.Append(c.added);
    EXPECT_EQ(c.held, Held(g.text)) << c.start << " + " << c.added;
    EXPECT_EQ(std::strlen(c.held), g.text.length);
    EXPECT_TRUE(g.Untouched()) << c.start << " + " << c.added;
  }
}

TEST(BoundedText, AppendInPiecesStopsAtTheCapacity) {
  Guarded g;
  for (const char* piece : {"ab", "cd", "ef", "gh"}) g.text.Append(piece, 2);
  EXPECT_EQ("abcde", Held(g.text));
  EXPECT_EQ('e', g.text.Last());
  EXPECT_TRUE(g.Untouched());
}

TEST(BoundedText, AssignKeepsTheFirstCharactersAndTruncateCuts) {
  Guarded g;
  g.text.Assign("abcdefg");
  EXPECT_EQ("abcde", Held(g.text));
  EXPECT_TRUE(g.Untouched());
  g.text.Assign("xyzzy", 5);
  EXPECT_EQ("xyzzy", Held(g.text));
  g.text.Truncate(5);  // at the end: nothing to drop
  EXPECT_EQ("xyzzy", Held(g.text));
  g.text.Truncate(2);
  EXPECT_EQ("xy", Held(g.text));
  g.text.Truncate(0);
  EXPECT_TRUE(g.text.Empty());
  EXPECT_EQ('\0', g.text.Last());
  BoundedText<3> shorter;
  shorter.Assign(g.text);
  EXPECT_EQ(0u, shorter.length);
  g.text.Assign("abcde");
  shorter.Assign(g.text);
  EXPECT_EQ(std::string("abc"), shorter.c_str());
  EXPECT_TRUE(g.Untouched());
}

}  // namespace
