// The unit tests' main. A test that lets the real platform end the process
// (say with exit code 0 after a help text) would otherwise be counted as
// passed by ctest, along with every test that never ran after it; here an
// exit during a test is a failure.
//
// A skipped test must be one of the expected skips of the workflow
// (tests/expected_skips.txt); any other fails before ctest can see the
// skip, so that no new skip passes unseen.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

// Whether the list names `test` for this workflow: a line
// "WORKFLOW TEST -- why".
bool SkipExpected(const std::string& test) {
  std::FILE* list = std::fopen(PERSTAM_EXPECTED_SKIPS, "r");
  if (!list) {
    std::fprintf(stderr, "cannot read %s\n", PERSTAM_EXPECTED_SKIPS);
    return false;
  }
  const std::string wanted = std::string(PERSTAM_WORKFLOW) + " " + test + " -- ";
  char line[1024];
  bool found = false;
  while (!found && std::fgets(line, sizeof line, list))
    found = std::strncmp(line, wanted.c_str(), wanted.size()) == 0;
  std::fclose(list);
  return found;
}

// Runs before the result printer, which would mark the test skipped: the
// end of a test goes to the listeners last appended first.
class SkipGuard : public testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo& info) override {
    if (!info.result()->Skipped()) return;
    std::string test = std::string(info.test_suite_name()) + "." + info.name();
    if (SkipExpected(test)) return;
    std::fprintf(stderr,
                 "\nUNEXPECTED SKIP in workflow '%s': %s.\nA skip is a "
                 "decision: make the test run here, or add the line\n  %s %s "
                 "-- <why>\nto tests/expected_skips.txt.\n",
                 PERSTAM_WORKFLOW, test.c_str(), PERSTAM_WORKFLOW,
                 test.c_str());
    std::fflush(stderr);
    std::_Exit(1);
  }
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::TestEventListeners& listeners =
      testing::UnitTest::GetInstance()->listeners();
  listeners.Append(new ExitGuard);
  listeners.Append(new SkipGuard);
  std::atexit(ExitDuringTest);
  return RUN_ALL_TESTS();
}
