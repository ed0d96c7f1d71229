// What the office's words say, as the console gets them: a count with its
// noun, and the reason the trouble table gives for the system's codes.
#include <gtest/gtest.h>

#include <string>

#include "tests/fake_platform.h"
#include "words/rows.h"
#include "words/say.h"
#include "words/texts.h"
#include "words/trouble_words.h"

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

// A full disk and a read-only file system in words, for a file and for a
// directory alike; their JSON reason keeps the system's code beside it.
// A code with no words of its own is still told by its number.
TEST(SayReason, FullDiskAndReadOnlyAreSaidInWords) {
  const char* const kFull = "brak miejsca na dysku.\r\n";
  const char* const kReadOnly = "system plik\xA2w tylko do odczytu.\r\n";
  const struct {
    OsCode code;
    Subject subject;
    const char* shown;
    const char* key;
  } cases[] = {
      {112, Subject::File, kFull, "disk_full"},
      {112, Subject::Directory, kFull, "disk_full"},
      {39, Subject::File, kFull, "disk_full"},
      {19, Subject::File, kReadOnly, "read_only"},
      {19, Subject::Directory, kReadOnly, "read_only"},
      {19, Subject::DirectoryAsFile, kReadOnly, "read_only"},
      {5, Subject::File,
       "brak dost\xA9pu albo to nie jest zwyk\x88y plik.\r\n",
       "access_denied"},
      {5, Subject::Directory, "brak dost\xA9pu.\r\n", "access_denied"},
      {2, Subject::File, "nie ma takiego pliku.\r\n", "not_found"},
      {2, Subject::Directory, "nie ma takiego katalogu.\r\n", "not_found"},
      {1117, Subject::File, "b\x88\xA5" "d systemu nr 1117.\r\n", "system"},
      {38, Subject::File, "b\x88\xA5" "d systemu nr 38.\r\n", "system"},
      {206, Subject::File, "za d\x88uga \x98" "cie\xBEka.\r\n", "path_too_long"},
      {206, Subject::Directory, "za d\x88uga \x98" "cie\xBEka.\r\n",
       "path_too_long"},
  };
  for (const auto& c : cases) {
    FakePlatform os;
    Trouble trouble{Step::Open, Cause::System, c.code};
    SayReason(trouble, c.subject);
    EXPECT_EQ(c.shown, os.console) << c.code;
    nlohmann::json json = TroubleJson(trouble, c.subject);
    EXPECT_EQ(c.key, json["reason"]) << c.code;
    EXPECT_EQ(c.code, json["code"]) << c.code;
  }
}

}  // namespace

TEST(PatternInQuotes, OnlyTheSameQuoteAtBothEnds) {
  const struct {
    const char* pattern;
    bool quoted;
  } cases[] = {
      {"'kopia*'", true},  {"\"kopia*\"", true}, {"''", true},
      {"'", false},        {"\"", false},        {"kopia*", false},
      {"'kopia*", false},  {"kopia*'", false},   {"'kopia*\"", false},
      {"k'opia*'", false}, {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PatternInQuotes(c.pattern), c.quoted) << c.pattern;
}
