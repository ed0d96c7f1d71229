// Which of the kernel's guards a run had in force, through the fake: the
// journal's first line and the JSON document name them; the console's
// words stay as they were.
#include <gtest/gtest.h>

#include <string>

#include "repair/test_office.h"
#include "tests/test_kprnapraw.h"

namespace {

TEST(RunGuards, TheJournalsFirstLineAndTheJsonNameTheGuardsInForce) {
  const struct {
    bool writes, metadata;
    const char* named;  // the started line's field, as written
  } cases[] = {
      {false, false, R"("guards":[])"},
      {true, false, R"("guards":["landlock"])"},
      {false, true, R"("guards":["seccomp"])"},
      {true, true, R"("guards":["landlock","seccomp"])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    for (bool json : {false, true}) {
      SCOPED_TRACE(json ? "json" : "console");
      Office office = SmallOffice(1);
      FakePlatform os;
      office.Put(os);
      office.PlayPerstam(os);
      os.writeGuard = c.writes;
      os.metadataGuard = c.metadata;
      std::vector<std::string> arguments = {"--backup=" + office.backup,
                                            "--yes"};
      if (json) arguments.push_back("--json");
      arguments.push_back(office.tree);
      ASSERT_EQ(0, Kprnapraw(os, arguments)) << os.console;
      // Before the plan, and again once the backup directory is made.
      EXPECT_EQ(2, os.writeGuardCalls);
      EXPECT_EQ(2, os.metadataGuardCalls);
      const std::string& journal = os.files[office.JournalPath()].data;
      const std::string first = journal.substr(0, journal.find('\n'));
      EXPECT_NE(std::string::npos, first.find(R"("step":"started")"))
          << first;
      EXPECT_NE(std::string::npos, first.find(c.named)) << first;
      if (json) {
        nlohmann::json doc = nlohmann::json::parse(os.console);
        EXPECT_EQ(nlohmann::json::parse(std::string("{") + c.named + "}")
                      ["guards"],
                  doc["run"]["guards"])
            << os.console;
      } else {
        EXPECT_EQ(std::string::npos, os.console.find("landlock"));
        EXPECT_EQ(std::string::npos, os.console.find("seccomp"));
      }
    }
  }
}

}  // namespace
