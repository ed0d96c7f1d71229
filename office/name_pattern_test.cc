// Shell patterns against names.
#include "office/name_pattern.h"

#include <gtest/gtest.h>

namespace {

TEST(NameMatches, ShellPatterns) {
  // The "[]]" row holds that a bracket straight after the opening one is a member of the set, and
  // "[a-]" that a hyphen before the end stands for itself. In the last row the star takes one more
  // character after each mismatch, until the name runs out with the pattern's x still unmatched.
  struct {
    const char* pattern;
    const char* name;
    // With "kopia*" and "Kopia_2024" this flag alone turns the answer from false to true.
    bool fold;
    bool matches;
  } cases[] = {
      {"kopia*", "kopia_2024-10-01", false, true},
      {"kopia*", "Kopia_2024", false, false},
      {"kopia*", "Kopia_2024", true, true},
      {"kopia*", "moja kopia", false, false},
      {"*kopia*", "moja kopia", false, true},
      {"*", "", false, true},
      {"", "", false, true},
      {"", "a", false, false},
      {"?", "", false, false},
      {"2008K880.?", "2008K880.6", false, true},
      {"2008K880.?", "2008K880.12", false, false},
      {"*.bak", "2008K880.6.bak", false, true},
      {"*.bak", "2008K880.6", false, false},
      {"a*b*c", "aXbYbZc", false, true},
      {"a*b*c", "aXbYbZ", false, false},
      {"[0-9]*", "2008", false, true},
      {"[0-9]*", "x2008", false, false},
      {"[!0-9]*", "x2008", false, true},
      {"[^0-9]*", "2008", false, false},
      {"[]]", "]", false, true},
      {"[a-]", "-", false, true},
      {"[", "[", false, true},
      {"[ab", "[ab", false, true},
      {"\\*", "*", false, true},
      {"\\*", "x", false, false},
      {"[K]880", "k880", true, true},
      {"[k-m]", "L", true, true},
      {"*x", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxy", false, false},
  };
  // A mismatch does not end the loop, so one run reports every failing row, named by its pattern
  // and name.
  for (const auto& c : cases)
    EXPECT_EQ(c.matches, NameMatches(c.pattern, c.name, c.fold))
        << c.pattern << " ~ " << c.name;
}

}  // namespace
