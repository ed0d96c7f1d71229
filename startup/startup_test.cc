#include "startup/startup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/open_mode.h"
#include "startup/dates.h"
#include "startup/directories.h"
#include "startup/display.h"
#include "startup/test_paths.h"
#include "tests/fake_platform.h"

namespace {

// Each module's settings feed the next: the colours are found through
// ProgramDir, the screen attributes come from them, the common state copies
// Today, and the tool is left the open mode.
TEST(RunStartup, SettlesEveryModuleInOrder) {
  std::memcpy(Palette, kBuiltInPalette, kPaletteSize);
  SoundOff = false;
  OpenMode = kDefaultOpenMode;
  std::memset(CommonBlock, 0xAA, sizeof CommonBlock);

  FakePlatform os;
  os.executablePath = NativePath("/opt/kpr-2.0/perstam");
  os.currentDirectory = NativePath("/home/kpr");
  os.date = LocalDate{2008, 12, 31, 3};
  os.environment = {"QXSOUND=OFF", "TMP=" + NativePath("/var/tmp")};
  os.files[NativePath("/var/tmp")].isDirectory = true;
  const std::string colours = "\x17\x1E\x2F\x71\x08\x03\x0E\x0B\x5F\x0C\x71";
  os.files[NativePath("/opt/kpr-2.0/kolory.qx")].data = colours;

  RunStartup();

  EXPECT_EQ(NativePath("/opt/kpr-2.0/"), ProgramDir.c_str());
  EXPECT_EQ(NativePath("/home/kpr"), CurrentDir.c_str());
  EXPECT_EQ(NativePath("/var/tmp"), TempDir.c_str());
  EXPECT_EQ(0, std::memcmp(ScreenAttr, colours.data(), 4));
  EXPECT_EQ(0, std::memcmp(Palette, colours.data(), kPaletteSize));
  EXPECT_EQ(Access::ReadWrite, OpenMode.access);
  EXPECT_EQ(Sharing::None, OpenMode.sharing);
  EXPECT_TRUE(SoundOff);
  EXPECT_EQ(2, DisplayCodePage);
  EXPECT_EQ(1, Tomorrow.Dzien);
  EXPECT_EQ(2009, Tomorrow.Rok);
  EXPECT_EQ(31, CommonDate.Dzien);
  EXPECT_EQ(12, CommonDate.Miesiac);
  EXPECT_EQ(2008, CommonDate.Rok);
  EXPECT_EQ(0, CommonBlock[0]);
  EXPECT_EQ(0, CommonBlock[578]);
  // Start-up only reads: no console output, no file left open or written.
  EXPECT_TRUE(os.console.empty());
  EXPECT_EQ(0, os.openFiles);
  for (const std::string& call : os.callLog) EXPECT_NE("write", call);

  std::memcpy(Palette, kBuiltInPalette, kPaletteSize);
  SoundOff = false;
  OpenMode = kDefaultOpenMode;
}

}  // namespace
