/*
 * Checks how the start-up paths are cut and how the scratch directory is chosen from the
 * environment. InitDirectories runs purely on strings held by a FakePlatform. The InitTempDir
 * table mixes a made-up environment with real directories and files, because the choice depends on
 * what the entry lookup finds. Results land in the globals ProgramPath, ProgramDir, CurrentDir and
 * TempDir, which each test reads straight after its call.
 */
#include "startup/directories.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "startup/test_paths.h"
#include "tests/fake_platform.h"

namespace {

struct PathCase {
  const char* what;
  std::string executable;
  std::string current;
  std::string programPath;
  std::string programDir;
  std::string currentDir;
};

class InitDirectoriesTest : public testing::TestWithParam<PathCase> {};

TEST_P(InitDirectoriesTest, CutsThePaths) {
  const PathCase& c = GetParam();
  FakePlatform os;
  os.executablePath = NativePath(c.executable);
  os.currentDirectory = NativePath(c.current);
  // An earlier case leaves the flag true, so it is cleared here to show that this very call sets
  // it.
  NilOnAllocFailure = false;

  InitDirectories();

  EXPECT_EQ(NativePath(c.programPath), ProgramPath.c_str()) << c.what;
  EXPECT_EQ(NativePath(c.programDir), ProgramDir.c_str()) << c.what;
  EXPECT_EQ(NativePath(c.currentDir), CurrentDir.c_str()) << c.what;
  EXPECT_TRUE(NilOnAllocFailure);
}

// Longer than the 80 characters that ProgramPath and CurrentDir hold.
const std::string k90(90, 'a');

// "/" + text, spelt out: GCC 12 sees a false overlap in operator+ here.
std::string Rooted(const std::string& text) {
  std::string path(1, '/');
  path += text;
  return path;
}

// The extension search runs from the end and stops at the first dot, so "perstam.v2.exe" loses
// ".exe" only. A current directory loses its last separator when longer than three characters:
// "/home/kpr/" does, "C:/" and "/" do not. In the long case the cut leaves "/" and 79 letters, and
// ProgramDir then shrinks back to the "/" alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, InitDirectoriesTest,
    testing::Values(
        PathCase{"extension dropped", "/app/perstam.exe", "/home/kpr",
                 "/app/perstam", "/app/", "/home/kpr"},
        PathCase{"no extension", "/opt/kpr/perstam", "/home/kpr/",
                 "/opt/kpr/perstam", "/opt/kpr/", "/home/kpr"},
        PathCase{"only the last extension", "/app/perstam.v2.exe", "/",
                 "/app/perstam.v2", "/app/", "/"},
        // A dot in a directory name is no extension.
        PathCase{"dotted directory", "/opt/kpr-2.0/bin/perstam", "/",
                 "/opt/kpr-2.0/bin/perstam", "/opt/kpr-2.0/bin/", "/"},
        PathCase{"hidden directory", "/home/u/.local/bin/perstam", "/",
                 "/home/u/.local/bin/perstam", "/home/u/.local/bin/", "/"},
        PathCase{"no directory", "perstam.exe", "C:/", "perstam", "", "C:/"},
        PathCase{"nothing known", "", "", "", "", ""},
        // Cut to 80 before anything else: the dot beyond is never seen, and
        // the directory is what is left of the cut path.
        PathCase{"long path", Rooted(k90 + "/x.exe"), Rooted(k90),
                 Rooted(k90.substr(0, 79)), "/", Rooted(k90.substr(0, 79))}));

// FindEnvDir and InitTempDir with an environment under the test's control
// and the real file system behind the entry lookup.
class RealEntries : public FakePlatform {
 public:
  // Only the lookup goes to the real system; the environment and the current directory still come
  // from the fake. The cases with wildcards, trailing separators and roots depend on how the real
  // lookup answers.
  bool FindEntry(const char* name, bool* isDirectory) override {
    return NativePlatform().FindEntry(name, isDirectory);
  }
};

struct TempCase {
  const char* what;
  std::vector<std::string> environment;  // "@" is the scratch directory
  std::string tempDir;
};

class InitTempDirTest : public testing::TestWithParam<TempCase> {};

TEST_P(InitTempDirTest, PicksTheFirstUsableVariable) {
  const TempCase& c = GetParam();
  ScratchDir scratch;
  scratch.MakeDir("sub");
  scratch.MakeDir("other");
  scratch.MakeFile("file.txt", "x");
  // A "^" in an entry stands for this root. It is put in after NativePath has run, since it
  // already has the platform's form.
  std::string root = scratch.path.root_path().string();

  RealEntries os;
  // The last resort is copied without any lookup, so this directory need not exist.
  os.currentDirectory = NativePath("/work");
  for (const std::string& e : c.environment) {
    std::string entry = NativePath(e, scratch.Name());
    size_t caret = entry.find('^');
    if (caret != std::string::npos) entry.replace(caret, 1, root);
    os.environment.push_back(entry);
  }

  InitTempDir();

  EXPECT_EQ(NativePath(c.tempDir, scratch.Name()), TempDir.c_str()) << c.what;
}

// Priority follows the list of names in InitTempDir, not the order of the entries. Each name is
// settled by its first match alone: in "first match wins" the file gives qxTEMP no directory, the
// later qxTEMP entry is not tried, and the search moves on to the other names. A longer name such
// as qxTEMPX fails because "=" must follow the last letter looked for.
INSTANTIATE_TEST_SUITE_P(
    Cases, InitTempDirTest,
    testing::Values(
        TempCase{"qxTEMP", {"qxTEMP=@/sub"}, "@/sub"},
        TempCase{"names in any case", {"QXTEMP=@/sub"}, "@/sub"},
        TempCase{"lower case", {"qxtemp=@/sub", "TEMP=@/other"}, "@/sub"},
        TempCase{"qxTEMP before the rest",
                 {"TMP=@/other", "TEMP=@/other", "ZAPDIR=@/other",
                  "qxTEMP=@/sub"},
                 "@/sub"},
        TempCase{"ZAPDIR before TEMP", {"TEMP=@/other", "ZAPDIR=@/sub"},
                 "@/sub"},
        TempCase{"TEMP before TMP", {"TMP=@/other", "TEMP=@/sub"}, "@/sub"},
        TempCase{"TMP last", {"TMP=@/sub"}, "@/sub"},
        TempCase{"a file is passed over",
                 {"qxTEMP=@/file.txt", "TEMP=@/sub"}, "@/sub"},
        TempCase{"a missing directory is passed over",
                 {"qxTEMP=@/gone", "TEMP=@/sub"}, "@/sub"},
        TempCase{"a trailing separator is passed over",
                 {"qxTEMP=@/sub/", "TEMP=@/other"}, "@/other"},
        TempCase{"a root is passed over", {"qxTEMP=^", "TEMP=@/other"},
                 "@/other"},
        TempCase{"an empty value is passed over",
                 {"qxTEMP=", "TEMP=@/other"}, "@/other"},
        // The first entry of a name decides, even when it is unusable.
        TempCase{"first match wins", {"QXTEMP=@/file.txt", "qxTEMP=@/sub"},
                 "/work"},
        TempCase{"longer names do not match",
                 {"qxTEMPX=@/sub", "TMPDIR=@/sub", "XTEMP=@/sub"}, "/work"},
        TempCase{"a pattern is taken as it is", {"qxTEMP=@/su*"}, "@/su*"},
        TempCase{"a pattern finding a file is passed over",
                 {"qxTEMP=@/fil?.txt", "TEMP=@/other"}, "@/other"},
        TempCase{"the current directory as the last resort", {}, "/work"}));

TEST(InitTempDir, CutsALongDirectoryTo116) {
  ScratchDir scratch;
  std::string relative = std::string(50, 'd') + "/" + std::string(50, 'e');
  scratch.MakeDir(relative);
  std::string full = scratch.Child(relative);
  // The length of the system's temporary directory varies, so this makes sure there is something
  // to cut.
  ASSERT_GT(full.size(), 116u);
  RealEntries os;
  // The lookup sees the whole value; the cut to 116 comes only when the found directory is copied
  // to TempDir.
  os.environment = {"TEMP=" + full};

  InitTempDir();

  EXPECT_EQ(full.substr(0, 116), TempDir.c_str());
}

TEST(InitTempDir, CurrentDirectoryKeepsItsRootSeparatorAndIsCut) {
  FakePlatform os;
  os.currentDirectory = NativePath("/");
  InitTempDir();
  EXPECT_EQ(NativePath("/"), TempDir.c_str());

  // 151 characters, over the limit of 116. The second call asks for the current directory again,
  // so it sees the change.
  std::string deep(151, 'c');
  deep[0] = '/';
  os.currentDirectory = deep;
  InitTempDir();
  EXPECT_EQ(os.currentDirectory.substr(0, 116), TempDir.c_str());
}

TEST(FindEnvDir, LooksUpTheValueCutTo255) {
  FakePlatform os;
  std::string dir(255, 'd');
  dir[0] = '/';
  os.files[dir].isDirectory = true;
  // The value is 260 characters and its first 255 are exactly the one directory the fake knows, so
  // a lookup with the uncut value would find nothing.
  os.environment = {"ZAPDIR=" + dir + "/more"};
  EXPECT_EQ(dir, FindEnvDir("zapdir").c_str());
}

}  // namespace
