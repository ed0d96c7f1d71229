/*
 * Puts the outcome of a step into words for the console, the journal and the JSON document. Tables
 * pair the enum values with a key for scripts and a text for people, and the WordsFor overloads
 * find the row, so the journal and the JSON document share their keys. JournalLine and ResultJson
 * return what is to be written, while SayRefused and SayOutcome print at once. All of them only
 * read the outcome and the record, so the steps must have filled both in before.
 */
#include "repair/outcome_words.h"

#include <cstring>

#include "repair/failure_words.h"
#include "repair/journal.h"
#include "repair/journal_lines.h"
#include "repair/perstam_said.h"
#include "repair/texts.h"
#include "words/say.h"
#include "words/texts.h"

namespace {

// A new Refusal needs a row in the table below. Without one, WordsFor falls back to the first row
// and the file would be reported as "not_a_month".
struct RefusalWords {
  Refusal refusal;
  const char* key;
  const char* text;
};
constexpr RefusalWords kRefusalWords[] = {
    {Refusal::NotAMonth, "not_a_month", kRefusedNotAMonth},
    {Refusal::InBackup, "in_backup", kRefusedInBackup},
    {Refusal::Locked, "locked", kRefusedLocked},
    {Refusal::ReadOnly, "read_only", kRefusedReadOnly},
    {Refusal::Untouched, "perstam_left_it", kRefusedUntouched},
    {Refusal::Changed, "changed", kRefusedChanged},
    {Refusal::Holes, "holes", kRefusedHoles},
    {Refusal::NoOwnDirectory, "no_own_directory", kRefusedNoOwnDirectory},
    {Refusal::FolderShut, "folder_not_writable", kRefusedFolderShut},
    {Refusal::CopyPathTooLong, "backup_path_too_long", kRefusedCopyTooLong},
    {Refusal::FolderPathTooLong, "folder_path_too_long",
     kRefusedFolderTooLong},
    {Refusal::OtherNames, "other_names", kRefusedOtherNames},
};

// A step done: what the console says of the file once it is (the check:
// repaired; a put back that wrote the copy).
struct DoneWords {
  FileStep step;
  const char* text;
};
// A null text keeps the console silent: after the copy or the re-stamp the file is not yet known
// to be repaired, which only the check can tell.
constexpr DoneWords kDoneWords[] = {
    {FileStep::Copy, nullptr},
    {FileStep::Restamp, nullptr},
    {FileStep::Check, kRepaired},
    {FileStep::PutBack, kRestored},
};

// A failure: "what" in the journal and in JSON (none: the journal does not
// tell it), and the line "Błąd: <text><path>: <reason>", with
// "<toText><the copy>" after the path where the copy is in question: for
// the backup always, for a put back when the copy is not what was copied.
struct FailureWords {
  Failure what;
  const char* key;
  const char* text;
  const char* toText;
  bool copyAlways;
};
// Read and Check share the key "check", as both end the check step; a failed test adds its own key
// beside it, which tells them apart.
constexpr FailureWords kFailureWords[] = {
    {Failure::Backup, "backup", kErrCopyFrom, kErrCopyTo, true},
    {Failure::Start, "start", kErrRunPerstam, nullptr, false},
    {Failure::Perstam, "perstam", kErrPerstamFailed, nullptr, false},
    {Failure::Read, "check", kErrReadFile, nullptr, false},
    {Failure::Check, "check", kErrCheck, nullptr, false},
    {Failure::Restore, nullptr, kErrRestore, kErrRestoreFrom, false},
};

struct CheckWords {
  CheckFailure check;
  const char* key;
  const char* text;
};
// None has no row, and a lookup would give it the words for the size. Callers must therefore test
// for None first, as the three below do.
constexpr CheckWords kCheckWords[] = {
    {CheckFailure::Size, "size", kErrCheckSize},
    {CheckFailure::OutsideDates, "outside_dates", kErrCheckOutside},
    {CheckFailure::DatesLeft, "dates_left", kErrCheckDates},
    {CheckFailure::OtherDates, "other_dates", kErrCheckOtherDates},
};

const RefusalWords& WordsFor(Refusal refusal) {
  for (const RefusalWords& w : kRefusalWords)
    if (w.refusal == refusal) return w;
  return kRefusalWords[0];
}

const DoneWords& WordsFor(FileStep step) {
  for (const DoneWords& w : kDoneWords)
    if (w.step == step) return w;
  // This row's text is null, so a step without a row prints nothing.
  return kDoneWords[0];
}

const FailureWords& WordsFor(Failure what) {
  for (const FailureWords& w : kFailureWords)
    if (w.what == what) return w;
  return kFailureWords[0];
}

const CheckWords& WordsFor(CheckFailure check) {
  for (const CheckWords& w : kCheckWords)
    if (w.check == check) return w;
  return kCheckWords[0];
}

void SayFailure(const Outcome& outcome, const FileRecord& record) {
  const FailureWords& w = WordsFor(outcome.what);
  Say(kErrPrefix);
  Say(w.text);
  // outcome.path is set when the trouble concerned another name than the file's own, for example a
  // copy that could not be read for the check.
  SayPath(outcome.path.empty() ? record.path : outcome.path);
  if (w.toText && (w.copyAlways || outcome.mismatch)) {
    Say(w.toText);
    SayPath(record.backup);
  }
  // The reason here is not a system code but the last line perstam itself wrote, so this case
  // prints that and returns before the reasons below. Without a run in the record the line is
  // empty.
  if (outcome.what == Failure::Perstam) {
    Say(kDot);
    EndLine();
    std::string said =
        record.perstam ? PerstamLastLine(record.perstam->output,
                                         record.perstam->outputLength)
                       : "";
    Say(kErrPerstamSaid);
    SayPath(said);
    EndLine();
    return;
  }
  // One reason is given, the most exact first: a copy that differs, then the test that failed. The
  // system's code comes last, since it may be kOsOk in the other two cases and would explain
  // nothing.
  Say(kErrColon);
  if (outcome.mismatch)
    SayLine(kErrBackupDiffers);
  else if (outcome.check != CheckFailure::None)
    SayLine(WordsFor(outcome.check).text);
  else
    SayCodeReason(outcome.code);
  // When the put back fails, the copy may be the only place with the old contents, so its path is
  // given even if the line above has named it already.
  if (outcome.what == Failure::Restore) {
    Say(kBackupKept);
    SayPath(record.backup);
    EndLine();
  }
}

}  // namespace

const char* RefusalKey(Refusal refusal) { return WordsFor(refusal).key; }

void SayRefused(Report& report, const std::string& path, Refusal refusal) {
  ClearProgress(report);
  Say(kRefused);
  SayPath(path);
  Say(kErrColon);
  SayLine(WordsFor(refusal).text);
}

// Gives a null json where the journal has nothing to tell: for a put back that found the file as
// it was, and for one that failed. The caller has to expect it.
nlohmann::json JournalLine(const Outcome& outcome, const FileRecord& record) {
  // The journal names the file by record.full; the console and ResultJson use record.path, the
  // name as the walk gave it.
  const FileOfLine file{record.full, record.identity};
  switch (outcome.kind) {
    case Outcome::Kind::Done:
      switch (outcome.step) {
        case FileStep::Copy:
          return BackedUpLine(file, record.backupName, record.before);
        case FileStep::Restamp:
          return RestampedLine(file, record.perstam);
        case FileStep::Check:
          return CheckedLine(file, record.after);
        case FileStep::PutBack:
          if (!outcome.restored) return nullptr;
          // The digest from before the re-stamp, because the put back has written those contents
          // again.
          return RestoredLine(file, record.before);
      }
      return nullptr;
    case Outcome::Kind::Refused:
      // record.perstam is null when the file was refused before perstam ran, and set when perstam
      // ran and left it as it was.
      return RefusedLine(file, RefusalKey(outcome.refusal), record.perstam);
    case Outcome::Kind::Failed: {
      const FailureWords& w = WordsFor(outcome.what);
      if (!w.key) return nullptr;
      FailedFields failed{w.key, outcome.code};
      // The digest of the checked file goes in only with a failed test; a file that could not be
      // read has none to show. The pointer leads into the record, which must live until FailedLine
      // has built the line.
      if (outcome.check != CheckFailure::None) {
        failed.check = WordsFor(outcome.check).key;
        failed.after = &record.after;
      }
      if (outcome.what == Failure::Perstam) failed.perstam = record.perstam;
      return FailedLine(file, failed);
    }
  }
  return nullptr;
}

// Tells how the file as a whole ended, not one step. `outcome` is the one that decided it, and
// `putBack` is what followed a failure, or null when nothing was put back.
nlohmann::json ResultJson(const Outcome& outcome, const Outcome* putBack,
                          const FileRecord& record) {
  nlohmann::json result;
  PutPath(result, "path", record.path);
  switch (outcome.kind) {
    case Outcome::Kind::Done:
      // The step is not looked at, so a done outcome may be passed only once the check has passed:
      // a copy just made would be called repaired too.
      result["result"] = "repaired";
      PutPath(result, "backup", record.backup);
      break;
    case Outcome::Kind::Refused:
      result["result"] = "refused";
      result["reason"] = RefusalKey(outcome.refusal);
      break;
    case Outcome::Kind::Failed:
      result["result"] = "failed";
      if (const char* key = WordsFor(outcome.what).key) result["what"] = key;
      if (outcome.code) result["reason"] = CodeJson(outcome.code);
      if (outcome.check != CheckFailure::None)
        result["check"] = WordsFor(outcome.check).key;
      if (outcome.what == Failure::Perstam && record.perstam)
        PutPerstam(result, *record.perstam);
      // False does not mean that the file is damaged: a put back that found the file as it was
      // gives false as well, just like one that failed or never ran.
      result["restored"] = putBack && putBack->kind == Outcome::Kind::Done &&
                           putBack->restored;
      break;
  }
  return result;
}

void SayOutcome(Report& report, const Outcome& outcome,
                const FileRecord& record) {
  switch (outcome.kind) {
    case Outcome::Kind::Done: {
      // A put back that is done can mean two things, and the table holds only one text for it:
      // without a copy written over the file, saying it was restored would be untrue.
      const char* text = outcome.step == FileStep::PutBack && !outcome.restored
                             ? kAsItWas
                             : WordsFor(outcome.step).text;
      // Returns before ClearProgress, so a step with nothing to say leaves the progress alone.
      if (!text) return;
      ClearProgress(report);
      Say(text);
      SayPath(record.path);
      EndLine();
      return;
    }
    case Outcome::Kind::Refused:
      SayRefused(report, record.path, outcome.refusal);
      return;
    case Outcome::Kind::Failed:
      ClearProgress(report);
      SayFailure(outcome, record);
      return;
  }
}
