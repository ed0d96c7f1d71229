// Reading a ledger where its data is: a hole is counted, never read, and
// asked for only where the file may hold one worth passing over.
#include "office/ledger_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tests/fake_platform.h"
#include "tests/ledger_builder.h"

namespace {

// `count` entries dated 1 July 2008 in all five dates: five to change each
// in a June ledger.
std::string July(size_t count) {
  const std::string date = Date(1, 7, 2008);
  std::string entries;
  for (size_t i = 0; i < count; ++i)
    entries += Entry({date, date, date, date, date});
  return entries;
}

std::string Zeros(size_t entries) { return std::string(entries * 400, '\0'); }

struct Case {
  const char* what;
  std::string data;
  std::vector<std::pair<uint64_t, uint64_t>> holes;
  uint64_t taken;     // FakeFile::kAsData: the size less the holes
  uint64_t claimed;   // the size the file claims (0: its data's)
  // What the reading must come to.
  uint64_t entries, toChange, inHoles;
  long reads;
  int holesAsked;
};

TEST(LedgerReading, HolesAreAskedForOnlyWhereTheyMayBe) {
  const uint64_t most = 2147483647;
  const Case cases[] = {
      {"a small file its blocks cover: read whole, nothing asked",
       July(10), {}, FakeFile::kAsData, 0, 10, 50, 0, 1, 0},
      {"a small file of fewer blocks than its size (compressed): asked",
       July(10), {}, 1000, 0, 10, 50, 0, 1, 1},
      {"a small file with a hole: the hole counted, not read",
       July(10) + Zeros(1000), {{4000, 404000}}, FakeFile::kAsData, 0,
       1010, 50, 754, 1, 2},
      // A file system that tells blocks covering a size it does not hold:
      // past the bound its word is not taken, the hole is found.
      {"a huge file whose blocks are said to cover it: its hole not read",
       July(10) + Zeros(246), {{4000, most * 400}}, most * 400, most * 400,
       most, 50, most - 256, 1, 2},
      {"a big whole file: its data asked for once",
       July(3000), {}, FakeFile::kAsData, 0, 3000, 15000, 0, 12, 1},
      {"a big file, data, a hole, data: asked at each stretch's end",
       July(300) + Zeros(3000) + July(300), {{120000, 1320000}},
       FakeFile::kAsData, 0, 3600, 3000, 2788, 4, 2},
  };
  const std::string name = std::string("biuro") + kPathSeparator + "2008K880.6";
  for (const Case& c : cases) {
    for (bool throughDirectory : {true, false}) {
      SCOPED_TRACE(std::string(c.what) +
                   (throughDirectory ? ", through its directory" : ", by path"));
      FakePlatform os;
      os.files[name].data = c.data;
      os.files[name].holes = c.holes;
      os.files[name].taken = c.taken;
      os.sizeOverride = c.claimed;
      Tally tally;
      Trouble trouble;
      bool read;
      if (throughDirectory) {
        DirRef dir;
        ASSERT_EQ(kOsOk, os.OpenDirectory("biuro", &dir));
        LedgerReader reader;
        static unsigned char buffer[kLedgerChunkEntries * 400];
        read = reader.OpenIn(dir, "2008K880.6", &trouble) &&
               ReadOpenLedger(reader, LedgerPeriod{2008, 6}, buffer, &tally,
                              &trouble);
        EXPECT_EQ(kOsOk, os.CloseDirectory(dir));
      } else {
        SeenFiles seen;
        bool counted = false;
        read = ReadLedgerFigures(name.c_str(), LedgerPeriod{2008, 6}, seen,
                                 &counted, &tally, &trouble);
        EXPECT_TRUE(counted);
      }
      ASSERT_TRUE(read) << "step " << static_cast<int>(trouble.step)
                        << " cause " << static_cast<int>(trouble.cause);
      EXPECT_EQ(c.entries, tally.entries);
      EXPECT_EQ(c.toChange, tally.toChange);
      EXPECT_EQ(0u, tally.impossible);
      EXPECT_EQ(c.inHoles, tally.inHoles);
      EXPECT_EQ(c.reads,
                std::count(os.callLog.begin(), os.callLog.end(), "read"));
      EXPECT_EQ(c.holesAsked, os.holesAsked);
      EXPECT_EQ(0, os.openFiles);
    }
  }
}

}  // namespace
