// How a program of the package presents itself: the colour scheme (from the
// colours file beside the executable), the screen attributes taken from it,
// the sound switch and the text encoding of the program's own texts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/bounded_text.h"

// A text attribute per entry: background in the high four bits, foreground
// in the low four.
inline constexpr size_t kPaletteSize = 11;
inline constexpr uint8_t kBuiltInPalette[kPaletteSize] = {
    0x07, 0x0F, 0x1F, 0x70, 0x07, 0x02, 0x0F, 0x0F, 0x4F, 0x0F, 0x70};

// Holds the 11 palette bytes at its start; only read, never written.
inline constexpr char kColoursFileName[] = "kolory.qx";

extern uint8_t Palette[kPaletteSize];  // starts as kBuiltInPalette
extern uint8_t DefaultPalette[kPaletteSize];
extern uint8_t LoadedPalette[kPaletteSize];
extern BoundedText<80> ColourDir;
extern uint8_t ScreenAttr[4];
extern bool SoundOff;

// 0: Polish letters without diacritics, 1: Mazovia, 2: code page 852.
extern uint16_t SourceCodePage;
extern uint16_t DisplayCodePage;

// True when the directory-entry lookup finds the name, file or directory;
// the last component may hold wildcards.
bool FileExists(const char* name);
// Reads the colours file in ColourDir into `buffer`. True when the file
// could be opened; a file too short for a palette gives DefaultPalette.
// Leaves OpenMode at read/write with no sharing once the file was found.
bool LoadColours(uint8_t (&buffer)[kPaletteSize]);
// Takes the palette unless its first four bytes are all zero.
void ApplyPalette(const uint8_t (&palette)[kPaletteSize]);

// The start-up routines, in the order they run. InitColours needs
// ProgramDir; InitScreenAttr needs the palette InitColours settled.
void InitColours();
void InitCodePage();
void InitSound();
void InitScreenAttr();
