/*
 * Checks the colour scheme, the open mode it leaves behind, the code page and the sound switch.
 * The colour table uses real files through InitColours and InitScreenAttr, while the failure and
 * open-mode tests use a FakePlatform that records calls and can make a chosen one fail. All of
 * these routines write to globals, so tests set the ones they depend on first and many put them
 * back afterwards.
 */
#include "startup/display.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/open_mode.h"
#include "startup/directories.h"
#include "startup/test_paths.h"
#include "tests/fake_platform.h"

static bool operator==(const TOpenMode& a, const TOpenMode& b) {
  return a.access == b.access && a.sharing == b.sharing;
}

namespace {

// What LoadColours leaves in OpenMode once the lookup has found the name, even if the open then
// fails.
constexpr TOpenMode kExclusive{Access::ReadWrite, Sharing::None};

// Takes the length explicitly, so palettes containing zero bytes are compared in full.
std::string Bytes(const uint8_t* p, size_t n) {
  return std::string(reinterpret_cast<const char*>(p), n);
}
const std::string kBuiltIn = Bytes(kBuiltInPalette, kPaletteSize);
// Differs from the built-in palette in each of its 11 bytes, so a mixture of the two cannot pass
// for either.
const std::string kColours = "\x17\x1E\x2F\x71\x08\x03\x0E\x0B\x5F\x0C\x71";

// The state a fresh process starts with.
void FreshDisplayState() {
  // InitColours copies Palette to DefaultPalette before loading, so colours left by an earlier
  // test would become the fallback of the next one.
  std::memcpy(Palette, kBuiltInPalette, kPaletteSize);
  std::memset(ScreenAttr, 0, sizeof ScreenAttr);
  SoundOff = false;
  OpenMode = kDefaultOpenMode;
}

enum class Colours { None, File, Directory };

struct ColourCase {
  const char* what;
  Colours kind;
  std::string content;
  std::string palette;  // 11 bytes
  bool modeChanged;
};

// GoogleTest picks this up to print a case by its label instead of its raw contents.
void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.what; }

class ColourSchemeTest : public testing::TestWithParam<ColourCase> {
 protected:
  void SetUp() override { FreshDisplayState(); }
  void TearDown() override { FreshDisplayState(); }
};

// Real files beside a program directory; the native platform throughout.
TEST_P(ColourSchemeTest, LoadsAppliesAndSetsTheOpenMode) {
  const ColourCase& c = GetParam();
  ScratchDir scratch;
  if (c.kind == Colours::File) scratch.MakeFile("kolory.qx", c.content);
  if (c.kind == Colours::Directory) scratch.MakeDir("kolory.qx");
  // LoadColours appends the file name directly to the directory, so the separator has to be there
  // already.
  std::string dir = scratch.Name() + kPathSeparator;
  // A longer name would be cut by Assign, and the colours would be looked for in the wrong place.
  ASSERT_LE(dir.size(), ProgramDir.kMax);
  ProgramDir.Assign(dir.c_str());

  InitColours();
  InitScreenAttr();

  EXPECT_EQ(dir, ColourDir.c_str());
  EXPECT_EQ(c.palette, Bytes(Palette, kPaletteSize)) << c.what;
  EXPECT_EQ(c.palette.substr(0, 4), Bytes(ScreenAttr, 4)) << c.what;
  EXPECT_EQ(c.modeChanged ? kExclusive : kDefaultOpenMode, OpenMode)
      << c.what;
  if (c.kind == Colours::File) {
    EXPECT_EQ(c.content, scratch.Read("kolory.qx")) << "never written";
  }
}

// With 10 bytes the read count is not 11, so the buffer is refilled from DefaultPalette and the
// built-in colours stay. Four leading zeros make ApplyPalette ignore the file, but a 07 in the
// fourth place is enough to take it whole. A directory passes the existence lookup, so the mode
// changes although no colours can be read from it. The explicit length 4 keeps the zeros, which
// would otherwise end the string.
INSTANTIATE_TEST_SUITE_P(
    Cases, ColourSchemeTest,
    testing::Values(
        ColourCase{"no colours file", Colours::None, "", kBuiltIn, false},
        ColourCase{"11 bytes", Colours::File, kColours, kColours, true},
        ColourCase{"00 00 00 07 is not all zero", Colours::File,
                   std::string("\0\0\0\x07", 4) + kColours.substr(4),
                   std::string("\0\0\0\x07", 4) + kColours.substr(4), true},
        ColourCase{"first four bytes zero", Colours::File,
                   std::string(4, '\0') + kColours.substr(4), kBuiltIn, true},
        ColourCase{"shorter than 11 bytes", Colours::File,
                   kColours.substr(0, 10), kBuiltIn, true},
        ColourCase{"empty", Colours::File, "", kBuiltIn, true},
        ColourCase{"longer: its first 11 bytes", Colours::File,
                   kColours + "\x01\x02\x03", kColours, true},
        ColourCase{"a directory of that name", Colours::Directory, "",
                   kBuiltIn, true}));

TEST(LoadColours, ReadsOnlyUnderReadOnlyNoSharingThenLeavesExclusive) {
  FreshDisplayState();
  FakePlatform os;
  os.files[NativePath("/opt/kpr/kolory.qx")].data = kColours;
  // LoadColours is called on its own here, so the directory and the fallback palette, normally set
  // by InitColours, are filled in by hand.
  ColourDir.Assign(NativePath("/opt/kpr/").c_str());
  std::memcpy(DefaultPalette, kBuiltInPalette, kPaletteSize);
  uint8_t buffer[kPaletteSize] = {};

  EXPECT_TRUE(LoadColours(buffer));

  ASSERT_EQ(1u, os.openModes.size());
  EXPECT_EQ((TOpenMode{Access::Read, Sharing::None}), os.openModes[0]);
  EXPECT_EQ(kExclusive, OpenMode);
  EXPECT_EQ(kColours, Bytes(buffer, kPaletteSize));
  EXPECT_EQ((std::vector<std::string>{"open", "read", "close"}), os.callLog);
  EXPECT_EQ(0, os.openFiles);
  FreshDisplayState();
}

TEST(LoadColours, FailuresFallBackWithoutAWord) {
  struct Case {
    const char* what;
    int failAt;
    FaultKind kind;
    bool loaded;
  };
  // The number picks the platform call that fails, counted in the order open, read, close. A
  // refused open returns false; a failed or short read still returns true but with DefaultPalette
  // in the buffer.
  for (const Case& c : {Case{"open refused", 1, FaultKind::Error, false},
                        Case{"read fails", 2, FaultKind::Error, true},
                        Case{"read comes up short", 2, FaultKind::Short, true},
                        Case{"close fails", 3, FaultKind::Error, true}}) {
    FreshDisplayState();
    FakePlatform os;
    os.files[NativePath("/opt/kpr/kolory.qx")].data = kColours;
    os.failAt = c.failAt;
    os.faultKind = c.kind;
    os.faultCode = kOsSharingViolation;
    ProgramDir.Assign(NativePath("/opt/kpr/").c_str());

    InitColours();

    // Only a failing close comes after all 11 bytes have been read, so only then do the file's
    // colours survive.
    bool readWhole = c.failAt == 3;
    EXPECT_EQ(readWhole ? kColours : kBuiltIn, Bytes(Palette, kPaletteSize))
        << c.what;
    EXPECT_EQ(c.loaded, c.failAt != 1) << c.what;
    EXPECT_EQ(kExclusive, OpenMode) << c.what;
    EXPECT_EQ(0, os.openFiles) << c.what;
    EXPECT_TRUE(os.console.empty()) << c.what;
  }
  FreshDisplayState();
}

TEST(FileExists, FilesDirectoriesAndPatterns) {
  ScratchDir scratch;
  scratch.MakeFile("kolory.qx", kColours);
  scratch.MakeDir("sub");
  EXPECT_TRUE(FileExists(scratch.Child("kolory.qx").c_str()));
  EXPECT_TRUE(FileExists(scratch.Child("sub").c_str()));
  // The star covers "ory" and the question mark the "x".
  EXPECT_TRUE(FileExists(scratch.Child("kol*.q?").c_str()));
  EXPECT_FALSE(FileExists(scratch.Child("missing").c_str()));
  // A pattern has to fit the name from its start: "kolory.qx" contains an x but does not begin
  // with one.
  EXPECT_FALSE(FileExists(scratch.Child("x*").c_str()));
}

// An entry that is a link to nothing is still an entry, by name or by
// pattern alike.
TEST(FileExists, ALinkToNothing) {
  ScratchDir scratch;
  std::error_code failed;
  // The error_code form does not throw on a system error, so a system that refuses links skips the
  // test instead of failing it.
  std::filesystem::create_symlink(scratch.Child("gone"), scratch.Child("link"),
                                  failed);
  if (failed) GTEST_SKIP() << "no symbolic links here";
  EXPECT_TRUE(FileExists(scratch.Child("link").c_str()));
  EXPECT_TRUE(FileExists(scratch.Child("lin?").c_str()));
}

TEST(ApplyPalette, IgnoresAPaletteStartingWithFourZeros) {
  FreshDisplayState();
  // The nines show that only the first four bytes decide; below, a single 1 among those four is
  // enough for all 11 to be taken.
  uint8_t zeros[kPaletteSize] = {0, 0, 0, 0, 9, 9, 9, 9, 9, 9, 9};
  ApplyPalette(zeros);
  EXPECT_EQ(kBuiltIn, Bytes(Palette, kPaletteSize));
  uint8_t one[kPaletteSize] = {0, 0, 1, 0, 9, 9, 9, 9, 9, 9, 9};
  ApplyPalette(one);
  EXPECT_EQ(Bytes(one, kPaletteSize), Bytes(Palette, kPaletteSize));
  FreshDisplayState();
}

TEST(InitCodePage, TheProgramsTextsAreCodePage852) {
  SourceCodePage = DisplayCodePage = 0;
  InitCodePage();
  // The result is the place of 0xA5 in the table 0x61, 0x86, 0xA5, counted from 0.
  EXPECT_EQ(2, SourceCodePage);
  EXPECT_EQ(2, DisplayCodePage);
}

TEST(InitSound, OnlyExactlyOffInCapitalsSilences) {
  struct Case {
    std::vector<std::string> environment;
    bool off;
  };
  // The variable's name matches in any case, but its value must be exactly "OFF": a trailing space
  // or small letters leave the sound on. QXSOUNDS is skipped as a different name, while a first
  // QXSOUND=ON hides the later OFF.
  for (const Case& c : {Case{{"QXSOUND=OFF"}, true},
                        Case{{"qxSound=OFF"}, true},
                        Case{{"QXSOUND=off"}, false},
                        Case{{"QXSOUND=OFF "}, false},
                        Case{{"QXSOUND="}, false},
                        Case{{"QXSOUNDS=OFF"}, false},
                        Case{{"QXSOUNDS=ON", "QXSOUND=OFF"}, true},
                        Case{{"QXSOUND=ON", "qxsound=OFF"}, false},
                        Case{{}, false}}) {
    FakePlatform os;
    os.environment = c.environment;
    // InitSound only ever sets the flag, so without this a case that silences would carry over
    // into the next.
    SoundOff = false;
    InitSound();
    EXPECT_EQ(c.off, SoundOff) << testing::PrintToString(c.environment);
  }
  SoundOff = false;
}

}  // namespace
