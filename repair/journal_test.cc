// The journal: names whose bytes are not UTF-8 kept exactly, and a journal
// damaged by a crash read for all it still tells.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "repair/journal.h"
#include "repair/journal_lines.h"
#include "repair/test_office.h"

namespace {

using namespace std::string_literals;

// Shared by the tests that seed a file, so that the bytes put under this name are the ones Read
// opens.
const std::string kDir = FakePath({"kopie", "run"});
const std::string kPath = Under(kDir, {"journal.jsonl"});

// Collects the "step" of each line ReadJournal hands over. A line without one would show as "?"
// and so fail a comparison rather than vanish from the list.
std::vector<std::string> Read(size_t* damaged, OsCode* code = nullptr) {
  std::vector<std::string> steps;
  OsCode got = ReadJournal(
      kPath.c_str(),
      [&](const nlohmann::json& line) {
        steps.push_back(line.value("step", "?"));
        return true;
      },
      damaged);
  if (code) *code = got;
  return steps;
}

TEST(JournalPaths, ANameThatIsNotUtf8ComesBackByteForByte) {
  // Code page 852 "żółw" and a lone continuation byte: not UTF-8.
  const std::string names[] = {
      std::string("/biuro/\xBE\xA2\x88w/2008K880.6"),
      std::string("/biuro/a\x80z"),
      std::string("/biuro/zwyk\xC5\x82y"),  // UTF-8 "zwykły"
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    nlohmann::json line = {{"step", "planned"}};
    PutPath(line, "path", name);
    // The third name is the only one with the byte C5, so that byte tells the valid UTF-8 name
    // from the other two.
    bool utf8 = name.find('\xC5') != std::string::npos;
#ifdef _WIN32
    // Names there are in the system's code page: the UTF-8 text is a
    // conversion even where the bytes happen to be valid UTF-8.
    utf8 = false;
#endif
    EXPECT_EQ(!utf8, line.contains("path_hex"));
    // Through the text the journal holds.
    std::string text =
        line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // With the replace handler above, dump writes U+FFFD for a bad byte instead of throwing. A
    // name kept only as plain text would come back altered, and the comparison below would show
    // it.
    nlohmann::json back = nlohmann::json::parse(text);
    std::string taken;
    ASSERT_TRUE(TakePath(back, "path", &taken));
    EXPECT_EQ(name, taken);
  }
  // The hex, in either case, is what is taken; damaged hex is no name.
  nlohmann::json line = {{"path", "x"}, {"path_hex", "2F61"}};
  std::string taken;
  // The two fields disagree on purpose: 2F is "/" and 61 is "a", so "/a" can only have come from
  // the hex, not from "x".
  ASSERT_TRUE(TakePath(line, "path", &taken));
  EXPECT_EQ("/a", taken);
  // Three digits leave half a byte. The readable "path" is still there, but it is not used in
  // place of bad hex.
  line["path_hex"] = "2F6";
  EXPECT_FALSE(TakePath(line, "path", &taken));
  // The length is even here, so it is the G that makes the hex bad.
  line["path_hex"] = "2G";
  EXPECT_FALSE(TakePath(line, "path", &taken));
  EXPECT_FALSE(TakePath(nlohmann::json{{"step", "x"}}, "path", &taken));
}

// Each line the repair and the undo write, byte for byte, and read back
// as its step; a step that is none of ours, or no text, is Other.
TEST(JournalLines, WrittenAsTheyAlwaysWereAndReadBackAsTheirStep) {
  FileFacts identity;
  identity.volume = 5;
  identity.index = 9;
  Digest digest;
  digest.size = 800;
  std::string(64, 'a').copy(digest.sha256, 64);
  const std::string a64(64, 'a');
  const struct {
    nlohmann::json line;
    LineStep step;
    std::string bytes;
  } cases[] = {
      {StartedLine({{"/b/biuro", "biuro"}}, 2, {}), LineStep::Started,
       R"({"files":2,"guards":[],"step":"started","trees":[{"backup":"biuro",)"
       R"("path":"/b/biuro"}]})"},
      {StartedLine({{"/b/biuro", "biuro"}}, 2, {"landlock", "seccomp"}),
       LineStep::Started,
       R"({"files":2,"guards":["landlock","seccomp"],"step":"started",)"
       R"("trees":[{"backup":"biuro","path":"/b/biuro"}]})"},
      {PlannedLine("/b/biuro/2008K880.6", {2008, 6}, 12, identity),
       LineStep::Planned,
       R"({"dates_to_change":12,"identity":{"index":9,"volume":5},)"
       R"("path":"/b/biuro/2008K880.6","period":{"month":6,"year":2008},)"
       R"("step":"planned"})"},
      {BackedUpLine({"/b/x", identity}, "biuro/x", digest), LineStep::BackedUp,
       R"({"backup":"biuro/x","identity":{"index":9,"volume":5},)"
       R"("path":"/b/x","sha256":")" + a64 + R"(","size":800,)"
       R"("step":"backed_up"})"},
      {CheckedLine({"/b/x", FileFacts{}}, digest), LineStep::Checked,
       R"({"path":"/b/x","sha256_after":")" + a64 +
           R"(","size":800,"step":"checked"})"},
      {RefusedLine({"/b/x", FileFacts{}}, "locked", nullptr),
       LineStep::Refused,
       R"({"path":"/b/x","reason":"locked","step":"refused"})"},
      {FailedLine({"/b/x", FileFacts{}}, {"backup", 28}), LineStep::Failed,
       R"({"code":28,"path":"/b/x","step":"failed","what":"backup"})"},
      {RestoredLine({"/b/x", FileFacts{}}, digest), LineStep::Restored,
       R"({"path":"/b/x","sha256":")" + a64 + R"(","step":"restored"})"},
      {UndoingLine("/b/x"), LineStep::Undoing,
       R"({"path":"/b/x","step":"undoing"})"},
      {UndoneLine("/b/x", digest), LineStep::Undone,
       R"({"path":"/b/x","sha256":")" + a64 + R"(","step":"undone"})"},
      {InterruptedLine(), LineStep::Interrupted, R"({"step":"interrupted"})"},
      {nlohmann::json::parse(R"({"step":"finished"})"), LineStep::Other,
       R"({"step":"finished"})"},
      {nlohmann::json::parse(R"({"step":3})"), LineStep::Other,
       R"({"step":3})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.bytes, c.line.dump());
    EXPECT_EQ(c.step, StepOf(c.line)) << c.bytes;
  }
}

// Which file a line is of, written and read back; a line of an older
// journal tells none, and one that is not a volume and an index is none.
TEST(JournalIdentity, WrittenAndReadBack) {
  FileFacts facts;
  facts.volume = 2049;
  facts.index = uint64_t{1} << 40;
  nlohmann::json line = {{"step", "planned"}};
  PutIdentity(line, facts);
  EXPECT_EQ(R"({"identity":{"index":1099511627776,"volume":2049},)"
            R"("step":"planned"})",
            line.dump());
  FileFacts back;
  ASSERT_EQ(Identity::Told, TakeIdentity(line, &back));
  EXPECT_TRUE(SameFile(facts, back));
  back.index = 7;
  EXPECT_FALSE(SameFile(facts, back));
  const struct {
    const char* line;
    Identity told;
  } cases[] = {
      {R"({"step":"planned"})", Identity::None},
      {R"({"identity":3})", Identity::None},
      {R"({"identity":{"volume":1}})", Identity::Malformed},
      {R"({"identity":{"volume":1,"index":"2"}})", Identity::Malformed},
      {R"({"identity":{"volume":-1,"index":2}})", Identity::Malformed},
      {R"({"identity":{"volume":1,"index":2.5}})", Identity::Malformed},
      {R"({"identity":{"volume":1,"index":2}})", Identity::Told},
  };
  for (const auto& c : cases) {
    FileFacts read;
    EXPECT_EQ(c.told, TakeIdentity(nlohmann::json::parse(c.line), &read))
        << c.line;
  }
}

TEST(JournalRead, DamagedLinesArePassedOverAndCounted) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> steps;
    size_t damaged;
  };
  // The cases with zero bytes need the s suffix: without it the string would end at the first
  // zero. Damage costs only the line it stands in: the damaged middle line still lets "c" through.
  const Case cases[] = {
      {"whole", "{\"step\":\"a\"}\n{\"step\":\"b\"}\n", {"a", "b"}, 0},
      {"a torn last line", "{\"step\":\"a\"}\n{\"step\":\"b", {"a"}, 1},
      {"a torn last line with its end",
       "{\"step\":\"a\"}\n{\"step\":\"b\n", {"a"}, 1},
      {"a damaged middle line",
       "{\"step\":\"a\"}\n{\"st\0\0\0\n{\"step\":\"c\"}\n"s, {"a", "c"}, 1},
      {"zeros where a line was to be",
       "{\"step\":\"a\"}\n\0\0\0\0"s, {"a"}, 1},
      {"a line that is no object", "[1]\n{\"step\":\"b\"}\n", {"b"}, 1},
      {"an empty line", "\n{\"step\":\"b\"}\n", {"b"}, 1},
      {"nothing", "", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakePlatform os;
    os.files[kPath].data = c.text;
    // No case expects 99, so a count of 0 has to be written by the read itself.
    size_t damaged = 99;
    OsCode code;
    EXPECT_EQ(c.steps, Read(&damaged, &code));
    EXPECT_EQ(kOsOk, code);
    EXPECT_EQ(c.damaged, damaged);
    EXPECT_EQ(0, os.openFiles);
  }
}

TEST(JournalRead, ALineLongerThanAnyOfOursIsDamageNotHeld) {
  FakePlatform os;
  // The long line is well-formed JSON of over 3 MB, so only its length can make it damage. It
  // counts once, and "c" after it is still read.
  os.files[kPath].data = "{\"step\":\"a\"}\n{\"step\":\"" +
                         std::string(3 << 20, 'x') + "\"}\n{\"step\":\"c\"}\n";
  size_t damaged;
  EXPECT_EQ((std::vector<std::string>{"a", "c"}), Read(&damaged));
  EXPECT_EQ(1u, damaged);
}

TEST(JournalRead, AFailingReadIsReported) {
  FakePlatform os;
  os.files[kPath].data = "{\"step\":\"a\"}\n";
  os.failAt = 3;  // the first read, after its directory's and its own open
  size_t damaged;
  OsCode code;
  Read(&damaged, &code);
  EXPECT_EQ(os.faultCode, code);
  EXPECT_EQ(0, os.openFiles);
  FakePlatform none;
  Read(&damaged, &code);
  EXPECT_EQ(kOsFileNotFound, code);
}

// Only what is on the disk is read: a hole in a journal (of terabytes,
// taking nothing) costs one chunk, read to be sure it reads as zeros, and
// is one damaged line; the lines after it are read. Where the system's
// map of the file tells a hole over bytes that are there (a map that lags
// behind the writes), they are read as they are and nothing is lost.
TEST(JournalRead, OnlyWhatIsOnTheDiskIsRead) {
  const std::string a = "{\"step\":\"a\"}\n";
  const std::string b = "{\"step\":\"b\"}\n";
  const uint64_t hole = 8 << 20;
  struct Case {
    const char* what;
    std::string data;
    std::vector<std::pair<uint64_t, uint64_t>> holes;
    std::vector<std::string> steps;
    size_t damaged;
    size_t readsAtMost;
  };
  const Case cases[] = {
      {"a hole between lines", a + std::string(hole, '\0') + "\n" + b,
       {{a.size(), a.size() + hole}}, {"a", "b"}, 1, 4},
      {"a hole to the end", a + std::string(hole, '\0'),
       {{a.size(), a.size() + hole}}, {"a"}, 1, 2},
      {"a hole told over bytes that are there", a + b + a,
       {{a.size(), 2 * a.size() + b.size()}}, {"a", "b", "a"}, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakePlatform os;
    os.files[kPath].data = c.data;
    os.files[kPath].holes = c.holes;
    size_t damaged = 99;
    OsCode code;
    EXPECT_EQ(c.steps, Read(&damaged, &code));
    EXPECT_EQ(kOsOk, code);
    EXPECT_EQ(c.damaged, damaged);
    size_t reads = 0;
    for (const std::string& call : os.callLog) reads += call == "read";
    EXPECT_LE(reads, c.readsAtMost);
    EXPECT_EQ(0, os.openFiles);
  }
}

// A journal is opened through its directory, never through a link, and
// only a plain file: a link or a FIFO put under its name is refused, not
// followed nor waited on.
TEST(JournalRead, ALinkOrAFifoUnderItsNameIsRefused) {
  for (bool fifo : {false, true}) {
    SCOPED_TRACE(fifo ? "a FIFO" : "a link");
    FakePlatform os;
    os.files[Under(kDir, {"cudzy"})].data = "{\"step\":\"a\"}\n";
    if (fifo)
      os.files[kPath].isSpecial = true;
    else
      os.files[kPath].linkTo = Under(kDir, {"cudzy"});
    size_t damaged;
    OsCode code = kOsOk;
    EXPECT_TRUE(Read(&damaged, &code).empty());
    EXPECT_EQ(fifo ? kOsAccessDenied : kOsLinkRefused, code);
    // Nor is one opened to add to: what the link leads to keeps its bytes.
    Journal journal;
    EXPECT_EQ(fifo ? kOsAccessDenied : kOsLinkRefused,
              journal.Append(kPath.c_str()));
    EXPECT_EQ("{\"step\":\"a\"}\n", os.files[Under(kDir, {"cudzy"})].data);
    EXPECT_EQ(0, os.openFiles);
  }
}

TEST(JournalAppend, EndsATornLastLineSoThatItStaysOneBadLine) {
  for (const std::string& torn :
       {std::string("{\"step\":\"a\"}\n{\"step\":\"b"),
        std::string("{\"step\":\"a\"}\n")}) {
    SCOPED_TRACE(torn);
    FakePlatform os;
    os.files[kPath].data = torn;
    Journal journal;
    ASSERT_EQ(kOsOk, journal.Append(kPath.c_str()));
    ASSERT_EQ(kOsOk, journal.Write({{"step", "undoing"}}));
    ASSERT_EQ(kOsOk, journal.Close());
    bool wasTorn = torn.back() != '\n';
    // Only the torn journal gets an extra line end. Without it `{"step":"b` and the new line would
    // run together, and the new step would be lost with the torn one.
    EXPECT_EQ(torn + (wasTorn ? "\n" : "") + "{\"step\":\"undoing\"}\n",
              os.files[kPath].data);
    // No Flush is called here: Write and Close alone must leave the line on the disk.
    EXPECT_EQ(1u, os.flushedFiles.count(kPath));
    size_t damaged;
    EXPECT_EQ((std::vector<std::string>{"a", "undoing"}), Read(&damaged));
    EXPECT_EQ(wasTorn ? 1u : 0u, damaged);
  }
}

TEST(JournalCreate, TakesNoExistingNameAndPutsItsNameOnTheDisk) {
  FakePlatform os;
  os.files[Under(kDir, {"other"})].data = "x";
  Journal journal;
  ASSERT_EQ(kOsOk, journal.Create(kPath.c_str(), kDir.c_str()));
  // Checked before any line is added: Create itself flushes the directory, so the new name is on
  // the disk first.
  EXPECT_EQ(1u, os.flushedDirectories.count(kDir));
  ASSERT_EQ(kOsOk, journal.Add({{"step", "started"}}));
  ASSERT_EQ(kOsOk, journal.Add({{"step", "planned"}}));
  // Add leaves its lines unflushed, so several can share one Flush.
  EXPECT_EQ(0u, os.flushedFiles.count(kPath));
  ASSERT_EQ(kOsOk, journal.Flush());
  EXPECT_EQ(1u, os.flushedFiles.count(kPath));
  ASSERT_EQ(kOsOk, journal.Close());
  EXPECT_EQ("{\"step\":\"started\"}\n{\"step\":\"planned\"}\n",
            os.files[kPath].data);
  Journal again;
  // The second Create must fail on the taken name and leave the lines already there untouched.
  EXPECT_EQ(80, again.Create(kPath.c_str(), kDir.c_str()));
  EXPECT_EQ("{\"step\":\"started\"}\n{\"step\":\"planned\"}\n",
            os.files[kPath].data);
}

// Lines added go out together at the flush, in one write: on a share
// each write is a round trip. One the disk takes only part of (or none
// of) is cut back to where the lines began, with all of them, and the
// flush tells it; a Write after lines added writes them first.
TEST(JournalAdd, TheLinesAddedGoOutInOneWriteAtTheFlush) {
  const std::string before = "{\"step\":\"a\"}\n";
  const std::string added =
      "{\"step\":\"started\"}\n{\"step\":\"planned\"}\n"
      "{\"step\":\"passed_over\"}\n";
  const struct {
    const char* what;
    bool fails;      // the write: half, then a full disk
    bool byWrite;    // a Write after the lines, not a Flush
  } cases[] = {
      {"flushed", false, false},
      {"a full disk half-way", true, false},
      {"written by the next Write", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakePlatform os;
    os.files[kPath].data = before;
    Journal journal;
    ASSERT_EQ(kOsOk, journal.Append(kPath.c_str()));
    std::vector<std::string> calls;
    os.beforeCall = [&calls](int, const std::string& what,
                             const std::string& file) {
      if (file == kPath) calls.push_back(what);
    };
    for (const char* step : {"started", "planned", "passed_over"})
      ASSERT_EQ(kOsOk, journal.Add({{"step", step}}));
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(before, os.files[kPath].data);
    if (c.fails) {
      os.failCalls.insert({"write", kPath});
      os.faultKind = FaultKind::ShortError;
      os.faultCode = 112;
      os.shortBytes = FakePlatform::kHalf;
    }
    OsCode code = c.byWrite ? journal.Write({{"step", "backed_up"}})
                            : journal.Flush();
    os.failCalls.clear();
    os.beforeCall = nullptr;
    if (c.fails) {
      EXPECT_EQ(112, code);
      EXPECT_EQ((std::vector<std::string>{"write", "setsize", "flush"}),
                calls);
      EXPECT_EQ(before, os.files[kPath].data);
      continue;
    }
    EXPECT_EQ(kOsOk, code);
    EXPECT_EQ((std::vector<std::string>{"write", "flush"}), calls);
    EXPECT_EQ(before + added +
                  (c.byWrite ? "{\"step\":\"backed_up\"}\n" : ""),
              os.files[kPath].data);
    EXPECT_EQ(1u, os.flushedFiles.count(kPath));
  }
}

// A line the disk took only part of (full half-way, 112), or none of: the
// journal is cut back to the lines before it, through the handle it was
// written by, and the cut is flushed; the next line follows them, and a
// reader, this run's or the next one's, finds no damaged line.
TEST(JournalAdd, ALineNotWrittenWholeIsCutBack) {
  struct Case {
    const char* what;
    FaultKind kind;
    size_t shortBytes;
    OsCode told;  // what Add gives
  };
  const Case cases[] = {
      {"two bytes, then a full disk", FaultKind::ShortError, 2, 112},
      {"half, then a full disk", FaultKind::ShortError, FakePlatform::kHalf,
       112},
      {"half, and no error", FaultKind::Short, FakePlatform::kHalf, 112},
      {"nothing, a full disk", FaultKind::Error, 0, 112},
  };
  const std::string before = "{\"step\":\"a\"}\n{\"step\":\"b\"}\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakePlatform os;
    os.files[kPath].data = before;
    Journal journal;
    ASSERT_EQ(kOsOk, journal.Append(kPath.c_str()));
    // The journal's bytes as each call on it begins, and the call.
    std::vector<std::pair<std::string, std::string>> seen;
    FakePlatform* fake = &os;
    os.beforeCall = [&seen, fake](int, const std::string& what,
                                  const std::string& file) {
      if (file == kPath) seen.emplace_back(what, fake->files[kPath].data);
    };
    os.failCalls.insert({"write", kPath});
    os.faultKind = c.kind;
    os.faultCode = 112;
    os.shortBytes = c.shortBytes;
    EXPECT_EQ(c.told, journal.Write({{"step", "undoing"}}));
    os.failCalls.clear();
    os.beforeCall = nullptr;
    EXPECT_EQ(before, os.files[kPath].data);
    // The power cut: only between the torn write and the flush of the cut
    // may the disk hold part of the line; from that flush on it holds the
    // whole lines alone. Nothing else is called on the journal between.
    ASSERT_EQ(3u, seen.size());
    EXPECT_EQ("write", seen[0].first);
    EXPECT_EQ(before, seen[0].second);
    EXPECT_EQ("setsize", seen[1].first);
    if (c.kind != FaultKind::Error) {
      EXPECT_EQ(before + "{\"st"s.substr(0, c.shortBytes == 2 ? 2 : 4),
                seen[1].second.substr(0, before.size() +
                                             (c.shortBytes == 2 ? 2 : 4)));
      EXPECT_LT(before.size(), seen[1].second.size());
    }
    EXPECT_EQ("flush", seen[2].first);
    EXPECT_EQ(before, seen[2].second);
    EXPECT_EQ(1u, os.flushedFiles.count(kPath));
    // The next line comes after the whole ones.
    ASSERT_EQ(kOsOk, journal.Write({{"step", "undone"}}));
    ASSERT_EQ(kOsOk, journal.Close());
    EXPECT_EQ(before + "{\"step\":\"undone\"}\n", os.files[kPath].data);
    size_t damaged = 99;
    EXPECT_EQ((std::vector<std::string>{"a", "b", "undone"}),
              Read(&damaged));
    EXPECT_EQ(0u, damaged);
  }
}

// Several writers at once, as files in flight write: every line whole and
// on a line of its own, each Write back only once a flush begun after its
// line was written has ended, and writers that come while one flushes
// share the next flush instead of one each.
class FlushWatch : public FakePlatform {
 public:
  // The first flush waits until this is true (the writers after the
  // first have handed their lines in while it is under way), and then
  // gives firstFlushCode.
  std::function<bool()> holdFirstFlushTill;
  OsCode firstFlushCode = kOsOk;

  OsCode WriteAt(FileRef file, uint64_t offset, const void* buf, size_t n,
                 size_t* done) override {
    OsCode code = FakePlatform::WriteAt(file, offset, buf, n, done);
    std::lock_guard<std::mutex> lock(mutex_);
    writtenEnd_ = offset + *done;
    if (writtenEnd_ > end_) end_ = writtenEnd_;
    ++lines_;
    changed_.notify_all();
    return code;
  }
  OsCode Flush(FileRef file) override {
    bool first;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      first = flushes_ == 0;
    }
    if (first && holdFirstFlushTill) {
      // Bounded, so that a journal that never lets them in fails the
      // case rather than hanging it.
      auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!holdFirstFlushTill() && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    }
    uint64_t from;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // What is written now is what this flush puts on the disk.
      from = end_;
    }
    OsCode code = FakePlatform::Flush(file);
    std::lock_guard<std::mutex> lock(mutex_);
    if (first && firstFlushCode) {
      ++flushes_;
      return firstFlushCode;
    }
    ++flushes_;
    if (from > durable_) durable_ = from;
    return code;
  }
  // On the disk: the journal up to here, by the flushes that ended.
  uint64_t durable() {
    std::lock_guard<std::mutex> lock(mutex_);
    return durable_;
  }
  int flushes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return flushes_;
  }
  // Where the calling thread's last line ended.
  static thread_local uint64_t writtenEnd_;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t end_ = 0, durable_ = 0;
  size_t lines_ = 0;
  int flushes_ = 0;
};
thread_local uint64_t FlushWatch::writtenEnd_ = 0;

TEST(JournalWriters, EachLineWholeAndOnTheDiskBeforeItsWriteReturns) {
  FlushWatch os;
  os.files[Under(kDir, {"other"})].data = "x";  // the run's directory
  Journal journal;
  ASSERT_EQ(kOsOk, journal.Create(kPath.c_str(), kDir.c_str()));
  constexpr int kWriters = 8, kLines = 40;
  std::atomic<int> late{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&, w] {
      for (int i = 0; i < kLines; ++i) {
        nlohmann::json line = {{"step", "checked"},
                               {"path", std::string(50 + w, 'a' + w)},
                               {"n", i}};
        if (journal.Write(line) != kOsOk ||
            os.durable() < FlushWatch::writtenEnd_)
          ++late;
      }
    });
  for (std::thread& t : writers) t.join();
  ASSERT_EQ(kOsOk, journal.Close());
  EXPECT_EQ(0, late.load());
  // Every line whole, each writer's in its order.
  size_t damaged = 99;
  std::vector<int> next(kWriters, 0);
  ASSERT_EQ(kOsOk, ReadJournal(
                       kPath.c_str(),
                       [&](const nlohmann::json& line) {
                         std::string path = line["path"];
                         int w = path[0] - 'a';
                         EXPECT_EQ(std::string(50 + w, 'a' + w), path);
                         EXPECT_EQ(next[w]++, line["n"]);
                         return true;
                       },
                       &damaged));
  EXPECT_EQ(0u, damaged);
  EXPECT_EQ(std::vector<int>(kWriters, kLines), next);
}

TEST(JournalWriters, WritersThatComeDuringAFlushShareTheNext) {
  // The first writer's flush is under way while two more write: one of
  // them flushes for both, so three lines take two flushes, and neither
  // returns before its line is on the disk.
  FlushWatch os;
  os.files[Under(kDir, {"other"})].data = "x";
  Journal journal;
  ASSERT_EQ(kOsOk, journal.Create(kPath.c_str(), kDir.c_str()));
  os.holdFirstFlushTill = [&] { return journal.HandedIn() >= 3; };
  std::atomic<int> late{0};
  auto write = [&](const char* step) {
    if (journal.Write({{"step", step}}) != kOsOk ||
        os.durable() < FlushWatch::writtenEnd_)
      ++late;
  };
  std::thread first([&] { write("a"); });
  while (journal.HandedIn() < 1) std::this_thread::yield();
  std::thread second([&] { write("b"); });
  std::thread third([&] { write("c"); });
  first.join();
  second.join();
  third.join();
  ASSERT_EQ(kOsOk, journal.Close());
  EXPECT_EQ(0, late.load());
  EXPECT_EQ(2, os.flushes());
  size_t damaged = 99;
  std::vector<std::string> steps = Read(&damaged);
  std::sort(steps.begin(), steps.end());
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), steps);
}

// A write or flush that fails fails every line that went out with it,
// and only those: each of their writers is told, whichever batch ended
// since; a line handed in after it goes out in a batch of its own.
TEST(JournalWriters, AFailedFlushIsToldToEveryWriterOfItsLinesAlone) {
  FlushWatch os;
  os.files[Under(kDir, {"other"})].data = "x";
  Journal journal;
  ASSERT_EQ(kOsOk, journal.Create(kPath.c_str(), kDir.c_str()));
  os.firstFlushCode = 112;  // the disk is full
  os.holdFirstFlushTill = [&] { return journal.HandedIn() >= 2; };
  OsCode a = kOsOk, b = kOsOk;
  std::thread first([&] { a = journal.Write({{"step", "a"}}); });
  while (journal.HandedIn() < 1) std::this_thread::yield();
  std::thread second([&] { b = journal.Write({{"step", "b"}}); });
  first.join();
  second.join();
  // a's flush failed: b, handed in while it was under way, went out in
  // the next batch, which did not.
  EXPECT_EQ(112u, a);
  EXPECT_EQ(kOsOk, b);
  EXPECT_EQ(kOsOk, journal.Write({{"step", "c"}}));
  ASSERT_EQ(kOsOk, journal.Close());
  EXPECT_EQ(3, os.flushes());
}

}  // namespace
