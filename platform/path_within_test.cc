// Whether a full path lies within a directory: the names alone decide, as
// the build's file system compares them.
#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

struct Row {
  const char* path;
  const char* directory;
  bool within;
};

void Check(const Row* rows, size_t n) {
  for (size_t i = 0; i < n; ++i)
    EXPECT_EQ(rows[i].within, PathLiesWithin(rows[i].path, rows[i].directory))
        << '"' << rows[i].path << "\" within \"" << rows[i].directory << '"';
}

TEST(PathLiesWithin, TheDirectoryItselfAndWhatLiesBelowIt) {
#ifdef _WIN32
  const Row rows[] = {
      {"C:\\BIURO", "C:\\BIURO", true},
      {"C:\\BIURO\\FIRMA1\\2008K880.6", "C:\\BIURO", true},
      {"C:\\BIURO1", "C:\\BIURO", false},  // a longer name, not below
      {"C:\\BIUR", "C:\\BIURO", false},
      {"C:\\INNE\\BIURO", "C:\\BIURO", false},
      {"D:\\BIURO", "C:\\BIURO", false},
      // A root, and a directory named with a separator at its end.
      {"C:\\BIURO", "C:\\", true},
      {"C:\\", "C:\\", true},
      {"D:\\BIURO", "C:\\", false},
      {"C:\\BIURO\\X", "C:\\BIURO\\", true},
      {"C:\\BIURO", "C:\\BIURO\\", true},
      {"C:\\BIURO1", "C:\\BIURO\\", false},
      // The letters' case and the kind of separator do not matter here.
      {"c:\\biuro\\firma1", "C:\\BIURO", true},
      {"C:/BIURO/FIRMA1", "c:\\biuro", true},
      {"C:\\BIURO\\FIRMA1", "C:/BIURO/", true},
      // Only ASCII letters are folded: 0xA5 and 0xA4 are not the same byte.
      {"C:\\\xA5", "C:\\\xA4", false},
      {"\\\\SERWER\\DANE\\BIURO", "\\\\serwer\\dane", true},
      {"\\\\SERWER\\DANE2", "\\\\SERWER\\DANE", false},
      {"C:\\BIURO", "", false},
      {"", "C:\\", false},
  };
#else
  const Row rows[] = {
      {"/srv/biuro", "/srv/biuro", true},
      {"/srv/biuro/firma1/2008K880.6", "/srv/biuro", true},
      {"/srv/biuro1", "/srv/biuro", false},  // a longer name, not below
      {"/srv/biur", "/srv/biuro", false},
      {"/srv/inne/biuro", "/srv/biuro", false},
      // The root, and a directory named with a separator at its end.
      {"/srv/biuro", "/", true},
      {"/", "/", true},
      {"/srv/biuro/x", "/srv/biuro/", true},
      {"/srv/biuro", "/srv/biuro/", true},
      {"/srv/biuro1", "/srv/biuro/", false},
      // Names are exact bytes here: case and backslashes count.
      {"/srv/Biuro/x", "/srv/biuro", false},
      {"/srv/biuro\\x", "/srv/biuro", false},
      {"/srv/biuro", "", false},
      {"", "/", false},
  };
#endif
  Check(rows, sizeof rows / sizeof rows[0]);
}

}  // namespace
