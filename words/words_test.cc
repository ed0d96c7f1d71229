// What the office's words say, as the console gets them.
#include <gtest/gtest.h>

#include <string>

#include "tests/fake_platform.h"
#include "words/say.h"
#include "words/texts.h"

namespace {

// The noun agrees with the count before it: 1 plik, 2-4 pliki but 12-14
// plików, and plików after every other count, 0 and 5-21 among them.
TEST(SayCount, TheFileNounAgreesWithItsCount) {
  const struct {
    uint64_t count;
    const char* shown;
  } cases[] = {
      {0, "0 plik\xA2w"},     {1, "1 plik"},         {2, "2 pliki"},
      {4, "4 pliki"},         {5, "5 plik\xA2w"},    {11, "11 plik\xA2w"},
      {12, "12 plik\xA2w"},   {13, "13 plik\xA2w"},  {14, "14 plik\xA2w"},
      {15, "15 plik\xA2w"},   {21, "21 plik\xA2w"},  {22, "22 pliki"},
      {24, "24 pliki"},       {25, "25 plik\xA2w"},  {101, "101 plik\xA2w"},
      {102, "102 pliki"},     {112, "112 plik\xA2w"}, {122, "122 pliki"},
      {1000000001, "1000000001 plik\xA2w"},
      {1000000003, "1000000003 pliki"},
  };
  for (const auto& c : cases) {
    FakePlatform os;
    SayCount(c.count, kFileNoun);
    EXPECT_EQ(c.shown, os.console) << c.count;
  }
}

}  // namespace
