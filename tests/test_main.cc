// The unit tests' main. A test that lets the real platform end the process
// (say with exit code 0 after a help text) would otherwise be counted as
// passed by ctest, along with every test that never ran after it; here an
// exit during a test is a failure.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

const char* runningTest = nullptr;

void ExitDuringTest() {
  if (!runningTest) return;
  std::fprintf(stderr, "\nthe process ended inside test %s\n", runningTest);
  std::fflush(stderr);
  std::_Exit(3);
}

class ExitGuard : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo& info) override {
    runningTest = info.name();
  }
  void OnTestEnd(const testing::TestInfo&) override { runningTest = nullptr; }
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new ExitGuard);
  std::atexit(ExitDuringTest);
  return RUN_ALL_TESTS();
}
