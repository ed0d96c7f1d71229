// The platform seam: a fake is in force while it lives and, once the last
// one goes, the native platform is again (later tests, and a program's
// real run, must not reach a fake that is gone).
#include <gtest/gtest.h>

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

}  // namespace
