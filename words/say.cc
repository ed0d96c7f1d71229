/*
 * Every console write passes through Check, which ends the process with kExitConsoleLost on the
 * first failure, so callers get no result to test. Program text goes out as code page 852 bytes,
 * while names take the escaping path. The sums, notes and counts are built from these few writers.
 */
#include "words/say.h"

#include <cstdio>

#include "platform/console.h"
#include "platform/platform.h"
#include "words/exit_code.h"
#include "words/texts.h"

namespace {

void Check(OsCode code) {
  if (code != kOsOk) EndProcess(kExitConsoleLost);
}

// `width` fills the `*` in the format, and 0 means no padding. Keep it below 32: snprintf returns
// the untruncated length, which becomes the byte count written.
void SayDigits(const char* format, int width, uint64_t value) {
  char digits[32];
  int n = std::snprintf(digits, sizeof digits, format, width,
                        static_cast<unsigned long long>(value));
  SayText(digits, static_cast<size_t>(n));
}

}  // namespace

void Say(const char* cp852) { Check(ConsoleProgramText(cp852)); }
void SayText(const char* cp852, size_t n) {
  Check(Os().ConsoleWrite(ConsoleText::Program, cp852, n));
}
void SayName(const char* text, size_t n) {
  Check(ConsoleEscapedName(text, n));
}
void SayNumber(uint64_t value) { SayDigits("%*llu", 0, value); }
void SayColumn(uint64_t value, int width) { SayDigits("%*llu", width, value); }
void EndLine() { Check(ConsoleLineEnd()); }
void SayLine(const char* cp852) {
  Say(cp852);
  EndLine();
}
void SayImpossibleNow(const Tally& t) {
  // With nothing to change, every such day is one already: the line would
  // say the same number again.
  if (t.impossibleNow && t.toChange) SayFigure(kImpossibleNow, t.impossibleNow);
}

void SayImpossibleNote(const Tally& t) {
  if (!t.impossible) return;
  SayLine(t.toChange ? kImpossibleNote1 : kImpossibleNowNote1);
  SayLine(t.toChange ? kImpossibleNote2 : kImpossibleNowNote2);
}

const char* CountedNoun(uint64_t count, const NounForms& noun) {
  if (count == 1) return noun.one;
  uint64_t last = count % 10, lastTwo = count % 100;
  // 122 ends in 2 and its last two digits are 22, so it takes `few`; 112 ends in 12 and falls
  // through to `many`, as does 101.
  if (last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14))
    return noun.few;
  return noun.many;
}

void SayCount(uint64_t count, const NounForms& noun) {
  SayNumber(count);
  Say(" ");
  Say(CountedNoun(count, noun));
}

void SayFigure(const char* label, uint64_t value) {
  Say(label);
  SayNumber(value);
  EndLine();
}
