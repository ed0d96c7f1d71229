/*
 * Turns the command line into the Options record in two stages: a loop reads the arguments from
 * left to right, then checks after it settle which combinations are allowed. Help, version and
 * errors found in the loop end the process on the spot, so of "--help --bad" the help wins, and of
 * "--bad --help" the error. Arguments pass one at a time through a single static buffer, so what
 * must outlast a turn of the loop is copied out.
 */
#include "preview/options.h"

#include <cstring>

#include "platform/platform.h"
#include "preview/exit_status.h"
#include "preview/texts.h"
#include "words/rows.h"
#include "words/say.h"
#include "words/texts.h"

namespace {

char argument[kArgumentMax + 1];

[[noreturn]] void ShowHelp() {
  static const char* const lines[] = {
      kHelp1,  kHelp2,     kHelp3,     "",         kHelp4,     kHelp5,
      kHelp6,  kHelpScan1, "",         kHelp7,     kHelp8,     kHelp9,
      kHelp10, kHelpScan2, kHelpScan3, kHelpChangesOnly, kHelpChangesOnly2,
      kHelpToChange, kHelpToChange2, kHelpExclude, kHelpExclude2, kHelpJson,  kHelpVersion, kHelp11,    kImpossibleMark,
      kHelpNotAMonth, "",      kHelp12};
  for (const char* line : lines) SayLine(line);
  EndProcess(kExitNothingToChange);
}

[[noreturn]] void ShowVersion() {
  Say(kVersionName);
  SayLine(PERSTAM_VERSION);
  EndProcess(kExitNothingToChange);
}

}  // namespace

// The value may point into the argument buffer; it is said before the process ends, so no copy is
// needed.
void UsageError(const char* text, const char* value, size_t valueLength,
                const char* after) {
  Say(kErrPrefix);
  Say(text);
  if (value) SayName(value, valueLength);
  if (after) Say(after);
  EndLine();
  SayLine(kErrSeeHelp);
  EndProcess(kExitError);
}

bool ParsePeriod(const char* text, uint16_t* year, uint8_t* month) {
  const char* dot = std::strchr(text, '.');
  if (!dot) return false;
  int32_t y, m;
  if (!ParseInt(text, static_cast<size_t>(dot - text), &y) ||
      !ParseInt(dot + 1, std::strlen(dot + 1), &m))
    return false;
  // Both numbers are checked before either output is set, so a refused text leaves the caller's
  // period as it was: "2008.6" gives 2008 and 6, "2008.13" changes nothing.
  if (y < 0 || y > 65535 || m < 1 || m > 12) return false;
  *year = static_cast<uint16_t>(y);
  *month = static_cast<uint8_t>(m);
  return true;
}

// Expects a fresh record: flags are only ever set and patterns only added.
void TakeArguments(Options& options) {
  bool optionsEnded = false;
  // The last place an argument stood in; past kArgumentsScanned it is one
  // too many, unless --scan.
  int last = 0;
  std::vector<std::string> names;
  int count = Os().ArgumentCount();
  for (int i = 1; i <= count; ++i) {
    size_t n = Os().Argument(i, argument, kArgumentMax);
    if (n == 0) continue;  // an empty argument counts for nothing
    last = i;
    if (n == kArgumentMax) UsageError(kErrTooLong);
    if (!optionsEnded && argument[0] == '-' && argument[1] == '-') {
      if (std::strcmp(argument, "--") == 0) {
        optionsEnded = true;
        continue;
      }
      if (std::strcmp(argument, "--help") == 0) ShowHelp();
      if (std::strcmp(argument, "--version") == 0) ShowVersion();
      if (std::strcmp(argument, "--scan") == 0) {
        options.scan = true;
        continue;
      }
      if (std::strcmp(argument, "--json") == 0) {
        options.json = true;
        continue;
      }
      if (std::strcmp(argument, "--changes-only") == 0) {
        options.changesOnly = true;
        continue;
      }
      if (std::strcmp(argument, "--to-change") == 0) {
        options.toChangeOnly = true;
        continue;
      }
      const char* value = nullptr;
      // Decided before a separate value is fetched, since that overwrites the option's own text in
      // the buffer.
      bool exclude = std::strncmp(argument, "--exclude=", 10) == 0 ||
                     std::strcmp(argument, "--exclude") == 0;
      if (std::strncmp(argument, "--period=", 9) == 0) {
        value = argument + 9;
      } else if (std::strncmp(argument, "--exclude=", 10) == 0) {
        value = argument + 10;
      } else if (std::strcmp(argument, "--period") == 0 || exclude) {
        // The value is the next argument whatever it looks like, even one starting with "--"; a
        // missing or empty one is an error.
        ++i;
        n = i <= count ? Os().Argument(i, argument, kArgumentMax) : 0;
        if (n == 0) UsageError(exclude ? kErrNoPattern : kErrNoPeriod);
        if (n == kArgumentMax) UsageError(kErrTooLong);
        last = i;
        value = argument;
      } else {
        UsageError(kErrUnknownOption, argument, n, kDot);
      }
      if (exclude) {
        if (*value == '\0') UsageError(kErrNoPattern);
        options.exclude.emplace_back(value);
        continue;
      }
      if (!ParsePeriod(value, &options.period.year, &options.period.month))
        UsageError(kErrBadPeriod, value, std::strlen(value),
                   kErrBadPeriodRule);
      // A repeated --period replaces the one before, while --exclude patterns add up.
      options.periodFromOption = true;
      continue;
    }
    if (!optionsEnded &&
        (std::strcmp(argument, "-h") == 0 || std::strcmp(argument, "/?") == 0))
      ShowHelp();
    names.emplace_back(argument, n);
  }
  // Checked only now, so that --scan may stand before or after the options and names it affects.
  if (options.scan) {
    if (options.periodFromOption) UsageError(kErrScanPeriod);
    if (names.empty()) UsageError(kErrNoDirectory);
    options.directories = std::move(names);
    if (!options.json) SayQuotedPatterns(options.exclude);
    return;
  }
  // Counts positions, not names: a lone file name in place 17 is refused, while empty arguments
  // after the last real one do not matter.
  if (last > kArgumentsScanned || names.size() > 1) UsageError(kErrTooMany);
  if (options.changesOnly || options.toChangeOnly || !options.exclude.empty())
    UsageError(kErrScanOnly);
  if (names.empty()) UsageError(kErrNoName);
  options.file.Assign(names[0].data(), names[0].size());
}
