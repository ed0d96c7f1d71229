// The repair's file work through the fake platform: a copy that never
// takes an existing name and is read back from the disk, the comparison of
// a re-stamped file with its backup, and the paths the repair puts
// together.
#include <gtest/gtest.h>

#include <string>

#include "repair/files.h"
#include "repair/test_office.h"

namespace {

const std::string kDir = FakePath({"k"});
const std::string kFrom = Under(kDir, {"2008K880.6"});
const std::string kTo = Under(kDir, {"kopia"});

TEST(CopyToNew, TakesNoExistingNameAndLeavesItAsItWas) {
  FakePlatform os;
  os.files[kFrom].data = RandomLedger(2, 9, 1);
  os.files[kTo].data = "what was here";
  Digest digest;
  FileFault fault;
  EXPECT_FALSE(CopyToNew(kFrom.c_str(), kTo.c_str(), &digest,
                         &fault));
  EXPECT_EQ(80, fault.code);
  EXPECT_EQ(FileRole::Copy, fault.role);
  EXPECT_EQ("what was here", os.files[kTo].data);
  for (const std::string& call : os.callLog) EXPECT_NE("write", call);
  EXPECT_EQ(0, os.openFiles);
}

TEST(CopyToNew, IsOnTheDiskUnderItsNameAndReadBack) {
  FakePlatform os;
  const std::string data = RandomLedger(200, 3, 2);  // more than one chunk
  os.files[kFrom].data = data;
  Digest digest;
  FileFault fault;
  ASSERT_TRUE(CopyToNew(kFrom.c_str(), kTo.c_str(), &digest,
                        &fault));
  EXPECT_EQ(data, os.files[kTo].data);
  EXPECT_EQ(data.size(), digest.size);
  // With the original's owner and rights, before it is flushed.
  EXPECT_EQ(kFrom, os.files[kTo].rightsOf);
  EXPECT_EQ(1u, os.flushedFiles.count(kTo));
  EXPECT_EQ(1u, os.flushedDirectories.count(kDir));
  // The flushes come before the read-back, and the read-back reads the
  // copy whole.
  size_t flushDir = 0, lastRead = 0;
  for (size_t i = 0; i < os.callLog.size(); ++i) {
    if (os.callLog[i] == "flushdir") flushDir = i;
    if (os.callLog[i] == "read" && os.callFiles[i] == kTo) lastRead = i;
  }
  EXPECT_LT(flushDir, lastRead);
  EXPECT_EQ(0, os.openFiles);
}

// Pieces of nothing but zeros are not written: the copy keeps the holes
// of a sparse file (and its zeros read back as zeros), and one that ends
// in zeros is given its full size.
TEST(CopyToNew, PiecesOfZerosAreLeftHoles) {
  const std::string zeros(64000, '\0');  // one piece of the copy
  struct {
    const char* what;
    std::string data;
    size_t writes;
  } cases[] = {
      {"a hole between", RandomLedger(160, 0, 1) + zeros + zeros +
                             RandomLedger(2, 3, 2),
       2},
      {"a hole at the end", RandomLedger(160, 0, 3) + zeros + zeros, 1},
      {"nothing but a hole", zeros + zeros + std::string(7, '\0'), 0},
  };
  for (const auto& c : cases) {
    FakePlatform os;
    os.files[kFrom].data = c.data;
    Digest digest;
    FileFault fault;
    ASSERT_TRUE(CopyToNew(kFrom.c_str(), kTo.c_str(), &digest,
                          &fault))
        << c.what;
    EXPECT_EQ(c.data, os.files[kTo].data) << c.what;
    size_t writes = 0;
    for (size_t i = 0; i < os.callLog.size(); ++i)
      writes += os.callLog[i] == "write" && os.callFiles[i] == kTo;
    EXPECT_EQ(c.writes, writes) << c.what;
  }
}

TEST(CopyToNew, AReadBackThatDiffersIsFound) {
  // The copy's bytes reach the disk with one bit changed: the read-back
  // sees it.
  class Garbling : public FakePlatform {
   public:
    OsCode WriteAt(FileRef file, uint64_t offset, const void* buf, size_t n,
                   size_t* done) override {
      OsCode code = FakePlatform::WriteAt(file, offset, buf, n, done);
      if (callFiles.back() == kTo) files[kTo].data[offset] ^= 0x20;
      return code;
    }
  };
  Garbling os;
  os.files[kFrom].data = RandomLedger(3, 1, 3);
  Digest digest;
  FileFault fault;
  EXPECT_FALSE(CopyToNew(kFrom.c_str(), kTo.c_str(), &digest,
                         &fault));
  EXPECT_TRUE(fault.mismatch);
  EXPECT_EQ(FileRole::Copy, fault.role);
  EXPECT_EQ(0, os.openFiles);
}

// The call number of the `nth` read of `path` in a run of `body`.
int NthRead(const std::function<void(FakePlatform&)>& setup,
            const std::function<void()>& body, const std::string& path,
            int nth) {
  FakePlatform os;
  setup(os);
  body();
  for (size_t i = 0; i < os.callLog.size(); ++i)
    if (os.callLog[i] == "read" && os.callFiles[i] == path && --nth == 0)
      return static_cast<int>(i) + 1;
  return 0;
}

TEST(CopyToNew, AReadThatEndsBeforeTheFileDoesIsNoCopy) {
  // A read that comes back short without an error looks like the file's
  // end: the copy would be a part of the file, and putting it back would
  // cut the file short.
  const std::string data = RandomLedger(3, 5, 7);
  auto setup = [&](FakePlatform& os) { os.files[kFrom].data = data; };
  Digest digest;
  FileFault fault;
  auto copy = [&] {
    CopyToNew(kFrom.c_str(), kTo.c_str(), &digest, &fault);
  };
  int read = NthRead(setup, copy, kFrom, 1);
  ASSERT_NE(0, read);
  FakePlatform os;
  setup(os);
  os.failAt = read;
  os.faultKind = FaultKind::Short;
  os.shortBytes = 17;
  EXPECT_FALSE(
      CopyToNew(kFrom.c_str(), kTo.c_str(), &digest, &fault));
  EXPECT_TRUE(fault.mismatch);
  EXPECT_EQ(data, os.files[kFrom].data);
  EXPECT_EQ(0, os.openFiles);
}

TEST(CopyOver, AReadOfTheBackupThatEndsEarlyNeverCutsTheFile) {
  const std::string was = RandomLedger(3, 5, 8);
  const std::string now = Restamped(was, 6, 2008);
  auto setup = [&](FakePlatform& os) {
    os.files[kTo].data = was;  // the backup
    os.files[kFrom].data = now;
  };
  Digest expected;
  FileFault fault;
  {
    FakePlatform os;
    setup(os);
    ASSERT_TRUE(DigestFile(kTo.c_str(), FileRole::Copy, &expected, &fault));
  }
  auto put = [&] { CopyOver(kTo.c_str(), kFrom.c_str(), expected, &fault); };
  // The first read checks the backup whole; the second copies it.
  int read = NthRead(setup, put, kTo, 2);
  ASSERT_NE(0, read);
  FakePlatform os;
  setup(os);
  os.failAt = read;
  os.faultKind = FaultKind::Short;
  os.shortBytes = 17;
  EXPECT_FALSE(CopyOver(kTo.c_str(), kFrom.c_str(), expected, &fault));
  EXPECT_TRUE(fault.mismatch);
  // Only the front, the backup's bytes, was written; the size is kept.
  EXPECT_EQ(now.size(), os.files[kFrom].data.size());
  EXPECT_EQ(was.substr(0, 17) + now.substr(17), os.files[kFrom].data);
  EXPECT_EQ(0, os.openFiles);
}

// A SHA-256 as the journal writes it, 64 lowercase hex digits, and read
// back from there: anything else is no digest.
TEST(Sha256Hex, BothWaysAndNothingElse) {
  const std::string hex =
      "00017f80ff0123456789abcdeffedcba9876543210aa55c3e1d2b4968778694b";
  Sha256Bytes digest;
  ASSERT_TRUE(Sha256FromHex(hex, &digest));
  EXPECT_EQ(0x00, digest.bytes[0]);
  EXPECT_EQ(0x01, digest.bytes[1]);
  EXPECT_EQ(0x7f, digest.bytes[2]);
  EXPECT_EQ(0x80, digest.bytes[3]);
  EXPECT_EQ(0xff, digest.bytes[4]);
  EXPECT_EQ(0x4b, digest.bytes[31]);
  char back[65];
  Sha256ToHex(digest, back);
  EXPECT_EQ(hex, back);
  // The digest of "abc", as every SHA-256 gives it.
  Sha256ToHex(Sha256Of("abc"), back);
  EXPECT_EQ(
      "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
      std::string(back));
  const std::string refused[] = {
      hex.substr(0, 63),                       // a digit short
      hex + "0",                               // one too many
      "0001" + std::string("7F") + hex.substr(6),  // upper case
      "g" + hex.substr(1),                     // no hex digit
      " " + hex.substr(1),                     // a blank
      std::string(1, '\0') + hex.substr(1),    // a byte 0
      "",
  };
  for (const std::string& text : refused) {
    Sha256Bytes untouched;
    untouched.bytes[0] = 9;
    EXPECT_FALSE(Sha256FromHex(text, &untouched)) << text;
    EXPECT_EQ(9, untouched.bytes[0]) << text;
  }
}

// A fault names its file by the part it plays, whichever call failed on
// it: the caller tells "another program holds the ledger" from a copy it
// could not make by this alone. Here kFrom is the ledger and kTo its copy.
TEST(FileFault, NamesTheFileByItsRole) {
  const std::string was = RandomLedger(3, 5, 9);
  enum class Work { CopyToNew, CopyOver, Compare };
  struct {
    const char* what;
    Work work;
    std::string call, file;
    FileRole role;
  } cases[] = {
      {"the ledger opened to copy", Work::CopyToNew, "open", kFrom,
       FileRole::Ledger},
      {"the ledger read to copy", Work::CopyToNew, "read", kFrom,
       FileRole::Ledger},
      {"the copy made", Work::CopyToNew, "create", kTo, FileRole::Copy},
      {"the copy written", Work::CopyToNew, "write", kTo, FileRole::Copy},
      {"the copy's directory flushed", Work::CopyToNew, "flushdir", kDir,
       FileRole::Directory},
      {"the copy read back", Work::CopyToNew, "read", kTo, FileRole::Copy},
      {"the copy read to put back", Work::CopyOver, "read", kTo,
       FileRole::Copy},
      {"the ledger opened to put back", Work::CopyOver, "open", kFrom,
       FileRole::Ledger},
      {"the ledger written over", Work::CopyOver, "write", kFrom,
       FileRole::Ledger},
      {"the ledger read to check", Work::Compare, "read", kFrom,
       FileRole::Ledger},
      {"the copy read to check", Work::Compare, "read", kTo, FileRole::Copy},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakePlatform os;
    os.files[kFrom].data = was;
    if (c.work != Work::CopyToNew) os.files[kTo].data = was;
    Digest digest;
    FileFault fault;
    if (c.work == Work::CopyOver) {
      ASSERT_TRUE(DigestFile(kTo.c_str(), FileRole::Copy, &digest, &fault));
      os.files[kFrom].data = Restamped(was, 6, 2008);
    }
    os.failCalls.insert({c.call, c.file});
    bool done = false;
    Comparison comparison;
    switch (c.work) {
      case Work::CopyToNew:
        done = CopyToNew(kFrom.c_str(), kTo.c_str(), &digest,
                         &fault);
        break;
      case Work::CopyOver:
        done = CopyOver(kTo.c_str(), kFrom.c_str(), digest, &fault);
        break;
      case Work::Compare:
        done = CompareWithBackup(kFrom.c_str(), kTo.c_str(), {2008, 6},
                                 &comparison, &fault);
        break;
    }
    EXPECT_FALSE(done);
    EXPECT_EQ(1117, fault.code);
    EXPECT_EQ(c.role, fault.role);
    EXPECT_EQ(0, os.openFiles);
  }
}

// CompareWithBackup on a June 2008 file whose backup has July dates.
struct CheckCase {
  const char* what;
  std::function<void(std::string&)> change;  // to the re-stamped file
  bool sameSize;
  bool outsideEqual;
  uint64_t datesLeft;
  bool stamped;  // every date is the backup's with June 2008
};

// Where the first empty date of `data` is.
size_t FirstEmptyDate(const std::string& data) {
  for (size_t entry = 0; entry + kEntryBytes <= data.size();
       entry += kEntryBytes)
    for (size_t field : kDateOffsets)
      if (data.compare(entry + field, 4, kNoDate) == 0) return entry + field;
  return std::string::npos;
}

TEST(CompareWithBackup, FindsEachKindOfDifference) {
  const std::string backup = RandomLedger(3, 11, 4);
  const std::string repaired = Restamped(backup, 6, 2008);
  const size_t empty = FirstEmptyDate(backup);
  ASSERT_NE(std::string::npos, empty);
  const CheckCase cases[] = {
      {"a clean re-stamp", [](std::string&) {}, true, true, 0, true},
      {"the byte after the last date", [](std::string& d) { d[430] ^= 1; },
       true, false, 0, true},
      {"the byte before the first date", [](std::string& d) { d[9] ^= 1; },
       true, false, 0, true},
      {"the entry's last byte", [](std::string& d) { d[1199] ^= 1; }, true,
       false, 0, true},
      {"a date left to change",
       [&](std::string& d) { d.replace(410, 4, backup, 410, 4); }, true, true,
       1, false},
      // Month and year right, the day not the backup's.
      {"a day changed", [](std::string& d) { d[810] ^= 1; }, true, true, 0,
       false},
      {"every day set to 1",
       [](std::string& d) {
         for (size_t entry = 0; entry < 1200; entry += 400)
           for (size_t field : kDateOffsets)
             if (d.compare(entry + field, 4, kNoDate) != 0)
               d[entry + field] = 1;
       },
       true, true, 0, false},
      {"a date emptied",
       [](std::string& d) { d.replace(410, 4, kNoDate); }, true, true, 0,
       false},
      {"an empty date filled with June 2008",
       [&](std::string& d) { d.replace(empty, 4, Date(1, 6, 2008)); }, true,
       true, 0, false},
      {"a byte of the tail", [](std::string& d) { d[1205] ^= 1; }, true,
       false, 0, true},
      {"one byte more", [](std::string& d) { d += 'x'; }, false, false, 0,
       false},
      {"one byte less", [](std::string& d) { d.pop_back(); }, false, false,
       0, false},
      {"a whole entry less",
       [](std::string& d) { d.erase(800, 400); }, false, false, 0, false},
  };
  const std::string file = Under(kDir, {"2008K880.6"});
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.what);
    FakePlatform os;
    std::string data = repaired;
    c.change(data);
    os.files[file].data = data;
    os.files[kTo].data = backup;
    Comparison comparison;
    FileFault fault;
    ASSERT_TRUE(CompareWithBackup(file.c_str(), kTo.c_str(), {2008, 6},
                                  &comparison, &fault));
    EXPECT_EQ(c.sameSize, comparison.sameSize);
    EXPECT_EQ(c.outsideEqual, comparison.outsideDatesEqual);
    EXPECT_EQ(c.datesLeft, comparison.datesToChange);
    EXPECT_EQ(c.stamped, comparison.datesAsStamped);
    EXPECT_EQ(data.size(), comparison.digest.size);
    EXPECT_EQ(0, os.openFiles);
    // The digest is of the file, whole: as DigestFile gives it.
    Digest whole;
    ASSERT_TRUE(DigestFile(file.c_str(), FileRole::Ledger, &whole, &fault));
    EXPECT_TRUE(SameDigest(whole, comparison.digest));
  }
}

TEST(CompareWithBackup, ADifferenceInTheSecondChunkIsFound) {
  // 200 entries: the comparison reads them in more than one piece.
  const std::string backup = RandomLedger(200, 3, 5);
  std::string data = Restamped(backup, 6, 2008);
  data[180 * 400 + 100] ^= 1;
  FakePlatform os;
  const std::string file = Under(kDir, {"2008K880.6"});
  os.files[file].data = data;
  os.files[kTo].data = backup;
  Comparison comparison;
  FileFault fault;
  ASSERT_TRUE(CompareWithBackup(file.c_str(), kTo.c_str(), {2008, 6},
                                &comparison, &fault));
  EXPECT_TRUE(comparison.sameSize);
  EXPECT_FALSE(comparison.outsideDatesEqual);
}

TEST(DigestFile, IsTheSha256OfTheBytes) {
  FakePlatform os;
  os.files[kFrom].data = "abc";
  Digest digest;
  FileFault fault;
  ASSERT_TRUE(DigestFile(kFrom.c_str(), FileRole::Ledger, &digest, &fault));
  EXPECT_EQ(3u, digest.size);
  EXPECT_STREQ(
      "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
      digest.sha256);
}

TEST(CopyOver, WritesInPlaceCutsToSizeAndRefusesAWrongBackup) {
  FakePlatform os;
  const std::string was = RandomLedger(2, 4, 6);
  os.files[kTo].data = was;
  os.files[kFrom].data = Restamped(was, 6, 2008) + "longer";
  Digest expected;
  FileFault fault;
  ASSERT_TRUE(DigestFile(kTo.c_str(), FileRole::Copy, &expected, &fault));
  // A backup that is not what the journal says is never used.
  EXPECT_FALSE(CopyOver(kTo.c_str(), kFrom.c_str(), Digest{}, &fault));
  EXPECT_TRUE(fault.mismatch);
  EXPECT_EQ(Restamped(was, 6, 2008) + "longer", os.files[kFrom].data);
  ASSERT_TRUE(CopyOver(kTo.c_str(), kFrom.c_str(), expected, &fault));
  EXPECT_EQ(was, os.files[kFrom].data);
  EXPECT_EQ(1u, os.flushedFiles.count(kFrom));
  EXPECT_EQ(0, os.openFiles);
}

TEST(Paths, DirectoryNameAndJoin) {
  struct Case {
    const char* path;
    const char* directory;
    const char* name;
  };
  // Separators as this build writes them: "/" is the Windows build's
  // separator too.
  const Case cases[] = {
      {"a/b/c", "a/b", "c"},
      {"/a", "/", "a"},
      {"/", "/", ""},
      {"a//b", "a", "b"},
      {"name", ".", "name"},
      {"a/", "a", ""},
      {"./x", ".", "x"},
  };
  for (const Case& c : cases) {
    std::string path = c.path, directory = c.directory;
    for (char& ch : path)
      if (ch == '/') ch = kPathSeparator;
    for (char& ch : directory)
      if (ch == '/') ch = kPathSeparator;
    SCOPED_TRACE(path);
    EXPECT_EQ(directory, DirectoryOf(path));
    EXPECT_EQ(c.name, NameOf(path));
  }
  const std::string sep(1, kPathSeparator);
  EXPECT_EQ("a" + sep + "b", JoinPath("a", "b"));
  EXPECT_EQ(sep + "b", JoinPath(sep, "b"));
  EXPECT_EQ("a" + sep + "b", JoinPath("a" + sep, "b"));
  EXPECT_EQ("b", JoinPath("", "b"));
  if (kPathSeparator == '\\') {
    // Drives, and a forward slash taken as a separator.
    EXPECT_EQ("C:\\", DirectoryOf("C:\\x"));
    EXPECT_EQ("x", NameOf("C:\\x"));
    EXPECT_EQ("C:", DirectoryOf("C:x"));
    EXPECT_EQ("x", NameOf("C:x"));
    EXPECT_EQ("C:\\a", DirectoryOf("C:\\a\\\\b"));
    EXPECT_EQ("C:\\a", DirectoryOf("C:\\a/b"));
    EXPECT_EQ("b", NameOf("C:\\a/b"));
    EXPECT_EQ("C:x", JoinPath("C:", "x"));
    EXPECT_EQ("C:\\x", JoinPath("C:\\", "x"));
    EXPECT_EQ("a/x", JoinPath("a/", "x"));
  } else {
    // A backslash is a byte of a name here.
    EXPECT_EQ(".", DirectoryOf("a\\b"));
    EXPECT_EQ("a\\b", NameOf("a\\b"));
    EXPECT_EQ("C:", NameOf("C:"));
  }
}

TEST(MakeDirectoryPath, MakesEachMissingOneAndFlushesItsParent) {
  FakePlatform os;
  os.files[Under(kDir, {"plik"})].data = "x";
  const std::string deep = Under(kDir, {"a", "b"});
  FileFault fault;
  ASSERT_TRUE(MakeDirectoryPath(deep, &fault));
  EXPECT_TRUE(os.files[Under(kDir, {"a"})].isDirectory);
  EXPECT_TRUE(os.files[deep].isDirectory);
  EXPECT_EQ(1u, os.flushedDirectories.count(kDir));
  EXPECT_EQ(1u, os.flushedDirectories.count(Under(kDir, {"a"})));
  // Made already: taken as it is.
  ASSERT_TRUE(MakeDirectoryPath(deep, &fault));
  // A file in the way is no directory.
  EXPECT_FALSE(MakeDirectoryPath(Under(kDir, {"plik", "c"}), &fault));
}

}  // namespace
