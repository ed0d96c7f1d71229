// Console output for the scan and the JSON report. Every write is checked;
// with no console left to tell, the run ends as an error all the same.
#pragma once

#include <cstddef>
#include <cstdint>

#include "office/tally.h"
#include "words/texts.h"

void Say(const char* cp852);
// The program's own text, `n` bytes of it.
void SayText(const char* cp852, size_t n);
// A name, from the tree or the command line: its control characters are
// shown escaped.
void SayName(const char* text, size_t n);
void SayNumber(uint64_t value);
void EndLine();
void SayLine(const char* cp852);
// A number right-aligned in `width` columns.
void SayColumn(uint64_t value, int width);
// A label, its number and a line end: one line of the sums.
void SayFigure(const char* label, uint64_t value);

// The form the noun takes after `count`.
const char* CountedNoun(uint64_t count, const NounForms& noun);
// "<count> <noun>": a count standing before its noun, which agrees with it.
void SayCount(uint64_t count, const NounForms& noun);

// The sums' lines on days a month does not have, as both views show them.
// Before a re-stamp they speak of what PERSTAM will leave; when nothing is
// left to change, of the entries as they are.
void SayImpossibleNow(const Tally& tally);
void SayImpossibleNote(const Tally& tally);
