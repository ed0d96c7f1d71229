// The platform seam: a fake is in force while it lives and, once the last
// one goes, the native platform is again (later tests, and a program's
// real run, must not reach a fake that is gone).
#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/fake_platform.h"

namespace {

TEST(PlatformSeam, TheNativePlatformAgainOnceTheFakesAreGone) {
  Platform* native = &NativePlatform();
  ASSERT_EQ(native, &Os());
  {
    FakePlatform outer;
    EXPECT_EQ(&outer, &Os());
    {
      FakePlatform inner;
      EXPECT_EQ(&inner, &Os());
    }
    EXPECT_EQ(&outer, &Os());
  }
  EXPECT_EQ(native, &Os());
  FakePlatform* fake = new FakePlatform;
  SetOs(nullptr);
  EXPECT_EQ(native, &Os()) << "SetOs(nullptr) must bring back the native one";
  SetOs(fake);
  EXPECT_EQ(fake, &Os());
  delete fake;
  EXPECT_EQ(native, &Os());
}

// The fake's programs: each start recorded, its outcome the test's handler,
// and the start a counted call that a fault sweep can fail.
TEST(FakePlatformPrograms, RecordsEachStartAndCanFailIt) {
  FakePlatform os;
  os.files["/kpr/2008K880.6"].data = "lipiec";
  os.program = [&os](const FakeProgramCall& call, std::string& output) {
    os.files[call.directory + "/" + call.arguments.at(0)].data = "czerwiec";
    output = "Koniec.";
    return 1u;
  };
  const char* arguments[] = {"2008K880.6"};
  ProgramRun run;
  ASSERT_EQ(kOsOk, os.RunProgram("/opt/kpr/perstam", arguments, 1, "/kpr",
                                 &run));
  EXPECT_EQ(1u, run.exitCode);
  EXPECT_EQ("Koniec.", std::string(run.output, run.outputLength));
  EXPECT_EQ("czerwiec", os.files["/kpr/2008K880.6"].data);
  ASSERT_EQ(1u, os.programCalls.size());
  EXPECT_EQ("/opt/kpr/perstam", os.programCalls[0].program);
  EXPECT_EQ(std::vector<std::string>{"2008K880.6"},
            os.programCalls[0].arguments);
  EXPECT_EQ("/kpr", os.programCalls[0].directory);
  EXPECT_EQ(std::vector<std::string>{"run"}, os.callLog);
  EXPECT_EQ(std::vector<std::string>{"/kpr"}, os.callFiles);

  os.files["/kpr/2008K880.6"].data = "lipiec";
  os.failAt = 2;
  os.faultCode = 5;
  EXPECT_EQ(5, os.RunProgram("/opt/kpr/perstam", arguments, 1, "/kpr", &run));
  EXPECT_EQ("lipiec", os.files["/kpr/2008K880.6"].data) << "nothing ran";
  EXPECT_EQ(1u, os.programCalls.size());
  EXPECT_EQ(0u, run.outputLength);
}

// A path from the root in the fake, with the build's separator.
std::string Rooted(std::initializer_list<const char*> names) {
  std::string path;
  for (const char* name : names) path += kPathSeparator + std::string(name);
  return path;
}

// The fake's new names: a file or directory made where its directory is,
// never over a name taken, each a counted call a fault sweep can fail, and
// the directories flushed remembered, so that a test can ask whether a new
// name would outlive a power cut.
TEST(FakePlatformNewNames, MadeOnceCountedAndTheirFlushesRemembered) {
  FakePlatform os;
  const std::string office = Rooted({"kpr"});
  const std::string ledger = Rooted({"kpr", "2008K880.6"});
  const std::string copies = Rooted({"kpr", "kopie"});
  const std::string copy = Rooted({"kpr", "kopie", "2008K880.6"});
  os.files[ledger].data = "lipiec";

  FileRef file;
  EXPECT_EQ(kOsFileExists, os.CreateNew(ledger.c_str(), &file));
  EXPECT_EQ(kOsFileExists, os.CreateNew(office.c_str(), &file));
  EXPECT_EQ(kOsPathNotFound, os.CreateNew(copy.c_str(), &file));
  EXPECT_EQ(kOsAlreadyExists, os.MakeDirectory(office.c_str()));
  EXPECT_EQ(kOsAlreadyExists, os.MakeDirectory(ledger.c_str()));
  EXPECT_EQ(kOsFileNotFound, os.FlushDirectory(copies.c_str()));
  EXPECT_EQ("lipiec", os.files[ledger].data);

  ASSERT_EQ(kOsOk, os.MakeDirectory(copies.c_str()));
  ASSERT_EQ(kOsOk, os.CreateNew(copy.c_str(), &file));
  EXPECT_EQ(Sharing::None, os.openModes.back().sharing);
  size_t done;
  ASSERT_EQ(kOsOk, os.WriteAt(file, 0, "lipiec", 6, &done));
  ASSERT_EQ(kOsOk, os.SetSize(file, 3));
  EXPECT_EQ("lip", os.files[copy].data);
  ASSERT_EQ(kOsOk, os.Flush(file));
  ASSERT_EQ(kOsOk, os.Close(file));
  EXPECT_EQ(std::set<std::string>{copy}, os.flushedFiles);
  EXPECT_TRUE(os.flushedDirectories.empty());
  ASSERT_EQ(kOsOk, os.FlushDirectory(copies.c_str()));
  ASSERT_EQ(kOsOk, os.FlushDirectory(office.c_str()));
  EXPECT_EQ((std::set<std::string>{office, copies}), os.flushedDirectories);

  // Each of the four is a counted call, by name, that can be failed.
  FakePlatform faulty;
  faulty.files[ledger].data = "lipiec";
  faulty.faultCode = kOsDiskFull;
  const std::string copy2 = Rooted({"kpr", "2008K880.bak"});
  for (int call = 1; call <= 4; ++call) {
    faulty.calls = 0;
    faulty.callLog.clear();
    faulty.callFiles.clear();
    faulty.failAt = call;
    faulty.files.erase(copies);
    faulty.files.erase(copy2);
    faulty.flushedDirectories.clear();
    OsCode codes[4] = {faulty.MakeDirectory(copies.c_str()),
                       faulty.CreateNew(copy2.c_str(), &file), 0, 0};
    // Without a new file there is nothing to size.
    codes[2] = codes[1] ? kOsDiskFull : faulty.SetSize(file, 10);
    codes[3] = faulty.FlushDirectory(office.c_str());
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(i + 1 == call || (call == 2 && i == 2) ? kOsDiskFull : kOsOk,
                codes[i])
          << "call " << call << ", code " << i;
    if (call == 2) continue;
    EXPECT_EQ((std::vector<std::string>{"mkdir", "create", "setsize",
                                        "flushdir"}),
              faulty.callLog);
    EXPECT_EQ((std::vector<std::string>{copies, copy2, copy2, office}),
              faulty.callFiles);
    EXPECT_EQ(call == 4 ? 0u : 1u, faulty.flushedDirectories.size());
    faulty.Close(file);
  }
}

TEST(FakePlatformNames, FullPathsAndTypedLines) {
  FakePlatform os;
  os.currentDirectory = Rooted({"home", "kpr"});
  struct Row {
    std::string name;
    OsCode code;
    std::string full;
  } rows[] = {
      {"2008K880.6", 0, Rooted({"home", "kpr", "2008K880.6"})},
      {"./a/../../b/", 0, Rooted({"home", "b"})},
      {Rooted({"srv", ".", "biuro", "..", "x"}), 0, Rooted({"srv", "x"})},
      {Rooted({"..", ".."}), 0, std::string(1, kPathSeparator)},
      {"", kOsFileNotFound, ""},
  };
  for (const Row& row : rows) {
    char out[64];
    EXPECT_EQ(row.code, os.FullPath(row.name.c_str(), out, 63)) << row.name;
    EXPECT_EQ(row.full, out) << row.name;
  }
  char out[8];
  EXPECT_EQ(kOsFilenameTooLong, os.FullPath("2008K880.6", out, 7));

  os.input = "tak\r\n\nd\xB3uga linia\nbez ko\xAC" "ca";
  const char* lines[] = {"tak", "", "d\xB3ug", "bez "};
  for (const char* line : lines) {
    size_t n = 99;
    bool ended = true;
    ASSERT_EQ(kOsOk, os.ReadInputLine(out, 4, &n, &ended));
    EXPECT_EQ(line, std::string(out, n));
    EXPECT_EQ('\0', out[n]);
    EXPECT_FALSE(ended);
  }
  size_t n = 99;
  bool ended = false;
  ASSERT_EQ(kOsOk, os.ReadInputLine(out, 4, &n, &ended));
  EXPECT_TRUE(ended);
  EXPECT_EQ(0u, n);
}

}  // namespace
