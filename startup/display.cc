#include "startup/display.h"

#include <cstring>

#include "platform/open_mode.h"
#include "platform/platform.h"
#include "startup/directories.h"

uint8_t Palette[kPaletteSize] = {
    kBuiltInPalette[0], kBuiltInPalette[1], kBuiltInPalette[2],
    kBuiltInPalette[3], kBuiltInPalette[4], kBuiltInPalette[5],
    kBuiltInPalette[6], kBuiltInPalette[7], kBuiltInPalette[8],
    kBuiltInPalette[9], kBuiltInPalette[10]};
uint8_t DefaultPalette[kPaletteSize];
uint8_t LoadedPalette[kPaletteSize];
BoundedText<80> ColourDir;
uint8_t ScreenAttr[4];
bool SoundOff = false;
uint16_t SourceCodePage = 0;
uint16_t DisplayCodePage = 0;

bool FileExists(const char* name) {
  bool isDirectory = false;
  return Os().FindEntry(name, &isDirectory);
}

bool LoadColours(uint8_t (&buffer)[kPaletteSize]) {
  BoundedText<255> path;
  path.Assign(ColourDir);
  path.Append(kColoursFileName);
  if (!FileExists(path.c_str())) return false;

  // Nobody may change the colours while they are read; and once the file
  // exists, the package's files are opened for its exclusive use from here
  // on, whether or not this open succeeds.
  OpenMode = TOpenMode{Access::Read, Sharing::None};
  FileRef file;
  OsCode opened = Os().Open(path.c_str(), OpenMode, &file);
  OpenMode = TOpenMode{Access::ReadWrite, Sharing::None};
  if (opened != kOsOk) return false;

  size_t done = 0;
  if (Os().ReadAt(file, 0, buffer, kPaletteSize, &done) != kOsOk ||
      done != kPaletteSize)
    std::memcpy(buffer, DefaultPalette, kPaletteSize);
  // The bytes are in hand; a file only read loses nothing if closing it
  // fails, so there is nothing to fall back to.
  (void)Os().Close(file);
  return true;
}

void ApplyPalette(const uint8_t (&palette)[kPaletteSize]) {
  if (palette[0] == 0 && palette[1] == 0 && palette[2] == 0 && palette[3] == 0)
    return;
  std::memcpy(Palette, palette, kPaletteSize);
}

void InitColours() {
  ColourDir.Assign(ProgramDir);
  std::memcpy(DefaultPalette, Palette, kPaletteSize);
  if (LoadColours(LoadedPalette))
    ApplyPalette(LoadedPalette);
  else
    ApplyPalette(DefaultPalette);
}

void InitCodePage() {
  // The encoding is read off the program's own texts: where their letter
  // "a with ogonek" stands among its forms as a plain "a", in Mazovia and in
  // code page 852. The texts are code page 852, so this comes to 2.
  constexpr unsigned char kOwnLetter = 0xA5;
  constexpr unsigned char kForms[3] = {0x61, 0x86, 0xA5};
  SourceCodePage = 0;
  for (uint16_t i = 0; i < 3; ++i) {
    if (kForms[i] == kOwnLetter) {
      SourceCodePage = i;
      break;
    }
  }
  DisplayCodePage = SourceCodePage;
}

void InitSound() {
  EnvText value = FindEnv("QXSOUND");
  if (std::strcmp(value.c_str(), "OFF") == 0) SoundOff = true;
}

void InitScreenAttr() { std::memcpy(ScreenAttr, Palette, sizeof ScreenAttr); }
