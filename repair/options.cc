/*
 * Turns the command line into a RepairOptions, or ends the process with the help, the version or a
 * usage error. The arguments are read twice: a first pass looks only for --json, so that an error
 * met early in the second pass is already reported in the right form. The second pass reads the
 * arguments one by one into a shared static buffer, and the options copy out what they keep. Only
 * then is the combination checked: --runs and --verify first, then --undo, then what a repair
 * needs.
 */
#include "repair/options.h"

#include <cstring>

#include "platform/platform.h"
#include "repair/exit_status.h"
#include "repair/report.h"
#include "repair/texts.h"
#include "words/json_report.h"
#include "words/rows.h"
#include "words/say.h"
#include "words/texts.h"

namespace {

// Holds the argument being read, and the next read overwrites it. A pointer from ValueOf points
// into it, so the text must be copied before the loop goes on, as assign and emplace_back do.
char argument[kRepairArgumentMax + 1];
// --json stands anywhere among the options: a script that asked for JSON
// gets its usage error as a JSON document too.
bool jsonWanted = false;

// What a usage error is, for a script.
const char* UsageKey(const char* text) {
  // Matched by address, not by characters: a caller must pass the very constant, since a copy with
  // the same wording would get the fallback key.
  static const struct {
    const char* text;
    const char* key;
  } keys[] = {{kErrUnknownOption, "unknown_option"},
              {kErrNoBackup, "no_backup"},
              {kErrNoTree, "no_tree"},
              {kErrNoJournal, "no_journal"},
              {kErrUndoAlone, "undo_with_repair"},
              {kErrNoPattern, "no_pattern"},
              {kErrTooLong, "too_long"}};
  for (const auto& k : keys)
    if (k.text == text) return k.key;
  return "usage";
}

[[noreturn]] void ShowHelp() {
  static const char* const lines[] = {
      kRepairHelp1,      kRepairHelp2,       kRepairHelp3,       "",
      kRepairHelp4,      kRepairHelp5,       kRepairHelp6,       kRepairHelpRuns,
      kRepairHelpVerify, "",                 kRepairHelp7,       kRepairHelp8,
      kHelpExclude,      kHelpExclude2,      kRepairHelp9,       kRepairHelp10,
      kRepairHelp11,     kRepairHelp12,      kRepairHelp13,
      kRepairHelpUndo1,  kRepairHelpUndo2,   kRepairHelpRuns1,   kRepairHelpRuns2,
      kRepairHelpVerify1, kRepairHelpVerify2, kHelpVersion,      "",
      kRepairHelp14,     kRepairHelp15};
  for (const char* line : lines) SayLine(line);
  EndProcess(kRepairDone);
}

[[noreturn]] void ShowVersion() {
  Say(kRepairVersionName);
  SayLine(PERSTAM_VERSION);
  EndProcess(kRepairDone);
}

// The value of "--name=VALUE" or of "--name VALUE"; null when `argument`
// is neither. `i` moves past a separate value.
const char* ValueOf(const char* name, int& i, int count, size_t* n) {
  size_t length = std::strlen(name);
  // The character after the name decides. For --backup, of 8 characters, "--backup=K" has '=' at
  // index 8 and gives "K" with *n = 10 - 9 = 1, while "--backupK" passes this test, fails both
  // below and ends as an unknown option.
  if (std::strncmp(argument, name, length) != 0) return nullptr;
  if (argument[length] == '=') {
    *n -= length + 1;
    return argument + length + 1;
  }
  if (argument[length] != '\0') return nullptr;
  // `i` is the caller's loop counter, so the value is not read again as an option or a tree. With
  // nothing left, as in "T --backup", i becomes 3 against a count of 2 and *n is 0. The buffer
  // then still holds the option's name, so the caller must test n before it uses the pointer.
  ++i;
  *n = i <= count ? Os().Argument(i, argument, kRepairArgumentMax) : 0;
  // The loop's own test of the length saw only the option's name, so a separate value needs this
  // one.
  if (*n == kRepairArgumentMax) RepairUsageError(kErrTooLong);
  return argument;
}

}  // namespace

void RepairUsageError(const char* text, const char* value, size_t valueLength,
                      const char* after) {
  // Tests the first pass's flag and not options.json, which is still false when --json stands
  // after the faulty argument.
  if (jsonWanted) {
    JsonReport report;
    report.Begin();
    nlohmann::json error = {{"what", "usage"}, {"reason", UsageKey(text)}};
    if (value) PutName(error, "argument", value, valueLength);
    report.Field("error", error);
    EndWith(&report, kRepairFailed);
  }
  Say(kErrPrefix);
  Say(text);
  if (value) SayName(value, valueLength);
  if (after) Say(after);
  EndLine();
  SayLine(kRepairSeeHelp);
  EndProcess(kRepairFailed);
}

void TakeRepairArguments(RepairOptions& options) {
  bool optionsEnded = false;
  bool repairOption = false;  // an option that only a repair takes
  int count = Os().ArgumentCount();
  if (count == 0) ShowHelp();
  // The flag is static: without this, a command line with --json would make the next one parsed in
  // the same process report its errors as JSON too.
  jsonWanted = false;
  for (int i = 1; i <= count; ++i) {
    size_t n = Os().Argument(i, argument, kRepairArgumentMax);
    // After "--" a "--json" is the name of a tree, so the search stops where the second pass stops
    // taking options.
    if (n == 2 && std::strcmp(argument, "--") == 0) break;
    if (std::strcmp(argument, "--json") == 0) jsonWanted = true;
  }
  for (int i = 1; i <= count; ++i) {
    size_t n = Os().Argument(i, argument, kRepairArgumentMax);
    if (n == 0) continue;  // an empty argument counts for nothing
    if (n == kRepairArgumentMax) RepairUsageError(kErrTooLong);
    if (optionsEnded || argument[0] != '-' || argument[1] != '-') {
      if (!optionsEnded && (std::strcmp(argument, "-h") == 0 ||
                            std::strcmp(argument, "/?") == 0))
        ShowHelp();
      options.trees.emplace_back(argument, n);
      continue;
    }
    if (std::strcmp(argument, "--") == 0) {
      optionsEnded = true;
    } else if (std::strcmp(argument, "--help") == 0) {
      ShowHelp();
    } else if (std::strcmp(argument, "--version") == 0) {
      ShowVersion();
    } else if (std::strcmp(argument, "--json") == 0) {
      options.json = true;
    } else if (std::strcmp(argument, "--dry-run") == 0) {
      options.dryRun = true;
    } else if (std::strcmp(argument, "--yes") == 0) {
      // repairOption gathers the options that an undo refuses. --dry-run does not set it, because
      // an undo takes it too.
      options.yes = repairOption = true;
    } else if (const char* v = ValueOf("--backup", i, count, &n)) {
      if (n == 0) RepairUsageError(kErrNoBackup);
      options.backup.assign(v, n);
      repairOption = true;
    } else if (const char* v = ValueOf("--exclude", i, count, &n)) {
      if (n == 0) RepairUsageError(kErrNoPattern);
      options.exclude.emplace_back(v, n);
      repairOption = true;
    } else if (const char* v = ValueOf("--undo", i, count, &n)) {
      if (n == 0) RepairUsageError(kErrNoJournal);
      options.undo.assign(v, n);
    } else if (const char* v = ValueOf("--runs", i, count, &n)) {
      if (n == 0) RepairUsageError(kErrNoRuns);
      options.runs.assign(v, n);
    } else if (const char* v = ValueOf("--verify", i, count, &n)) {
      if (n == 0) RepairUsageError(kErrNoVerify);
      options.verify.assign(v, n);
    } else {
      RepairUsageError(kErrUnknownOption, argument, n, kDot);
    }
  }
  // A look at the runs kept is a command of its own, as the undo is.
  if (!options.runs.empty() || !options.verify.empty()) {
    // --dry-run needs a test of its own here, as repairOption does not cover it: "--undo=J
    // --dry-run" is taken, "--verify=J --dry-run" is not.
    if (repairOption || options.dryRun || !options.trees.empty() ||
        !options.undo.empty() ||
        (!options.runs.empty() && !options.verify.empty()))
      RepairUsageError(kErrRunsAlone);
    return;
  }
  if (!options.undo.empty()) {
    // The undo's paths narrow it to the files at or below them.
    if (repairOption) RepairUsageError(kErrUndoAlone);
    return;
  }
  if (options.backup.empty()) RepairUsageError(kErrNoBackup);
  if (options.trees.empty()) RepairUsageError(kErrNoTree);
  if (!options.json) SayQuotedPatterns(options.exclude);
}
