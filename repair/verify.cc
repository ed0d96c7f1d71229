#include "repair/verify.h"

#include "platform/platform.h"
#include "repair/exit_status.h"
#include "repair/failure_words.h"
#include "repair/files.h"
#include "repair/journal.h"
#include "repair/journal_lines.h"
#include "repair/report.h"
#include "repair/texts.h"
#include "words/json_report.h"
#include "words/say.h"
#include "words/texts.h"

namespace {

constexpr TOpenMode kReadShared{Access::Read, Sharing::All};

// A copy, as its backed_up line tells it.
struct Copy {
  std::string path;    // the office's file
  std::string backup;  // relative to the run's directory
  Digest digest;
};

bool TakeCopy(const nlohmann::json& line, Copy* copy) {
  BackedUp backedUp;
  if (TakeBackedUp(line, &backedUp) != BackedUpRead::Whole) return false;
  copy->path = std::move(backedUp.path);
  copy->backup = std::move(backedUp.backup);
  Sha256ToHex(backedUp.sha256, copy->digest.sha256);
  copy->digest.size = backedUp.size;
  return true;
}

enum class Found { Whole, Differs, Missing, Link, Unreadable, BadName };

struct Verdict {
  Found found = Found::Whole;
  OsCode code = kOsOk;
};

// The copy reached from the run's directory, each directory of its name
// through the one above it and the copy through the last, never through
// a link, and read whole.
Verdict Read(DirRef run, const Copy& copy) {
  if (!PlainRelativeName(copy.backup)) return {Found::BadName};
  DirRef dir;
  bool opened;
  std::string name;
  FileRef file;
  FileFacts facts;
  OsCode code = WalkDown(run, copy.backup, &dir, &opened, &name);
  if (code == kOsOk)
    code = Os().OpenInDirectory(dir, name.c_str(), kReadShared, &file,
                                &facts);
  // Only looked through: nothing is lost should closing it fail.
  if (opened) (void)Os().CloseDirectory(dir);
  if (code) {
    if (code == kOsFileNotFound || code == kOsPathNotFound)
      return {Found::Missing, code};
    if (code == kOsLinkRefused) return {Found::Link, code};
    return {Found::Unreadable, code};
  }
  Digest now;
  FileFault fault;
  if (!DigestOpened(file, FileRole::Copy, &now, &fault))
    return {Found::Unreadable, fault.code};
  return {SameDigest(now, copy.digest) ? Found::Whole : Found::Differs};
}

const char* FoundKey(Found found) {
  switch (found) {
    case Found::Whole: return "whole";
    case Found::Differs: return "differs";
    case Found::Missing: return "missing";
    case Found::Link: return "link";
    case Found::Unreadable: return "unreadable";
    case Found::BadName: return "bad_name";
  }
  return "unreadable";
}

void Tell(JsonReport* json, const Copy& copy, const std::string& copyPath,
          const Verdict& verdict) {
  if (json) {
    nlohmann::json result;
    PutPath(result, "path", copy.path);
    PutPath(result, "backup", copyPath);
    result["result"] = FoundKey(verdict.found);
    if (verdict.found == Found::Unreadable)
      result["reason"] = CodeJson(verdict.code);
    json->Item(result);
    return;
  }
  if (verdict.found == Found::Whole) {
    Say(kVerifyWhole);
    SayPath(copy.path);
    EndLine();
    return;
  }
  Say(kVerifyDamaged);
  SayPath(copy.path);
  Say(kVerifyCopyOpen);
  SayPath(copyPath);
  Say(kVerifyCopyClose);
  Say(kErrColon);
  switch (verdict.found) {
    case Found::Differs: SayLine(kVerifyDiffers); break;
    case Found::Missing: SayLine(kVerifyMissing); break;
    case Found::Link: SayLine(kVerifyLink); break;
    case Found::BadName: SayLine(kVerifyBadName); break;
    default: SayCodeReason(verdict.code); break;
  }
}

[[noreturn]] void Failed(JsonReport* json, const char* what,
                         const char* text, const std::string& path,
                         OsCode code) {
  if (json) {
    nlohmann::json error = {{"what", what}};
    PutPath(error, "path", path);
    error["reason"] = CodeJson(code);
    json->Field("error", error);
  } else {
    SayCodeFailure(text, path, code);
  }
  EndWith(json, kRepairFailed);
}

// The journal is held to the rule an undo holds its own to: one that
// someone but root and the running user could have written or swapped
// tells nothing of the copies, and is refused as the undo refuses it. One
// that cannot be looked at is read, and fails there as itself.
void CheckTrust(JsonReport* json, const std::string& journalPath) {
  static char full[kRepairArgumentMax + 1];
  if (Os().FullPath(journalPath.c_str(), full, kRepairArgumentMax)) return;
  std::string at;
  NameGuard guard = NameGuard::Kept;
  if (FirstUnkept(full, &at, &guard) || guard == NameGuard::Kept) return;
  if (json) {
    nlohmann::json error = {{"what", "untrusted"},
                            {"reason", GuardKey(guard)}};
    PutPath(error, "path", at);
    json->Field("error", error);
  } else {
    Say(kErrPrefix);
    Say(kErrJournalRefused);
    SayPath(journalPath);
    Say(kErrJournalRefused2);
    SayPath(at);
    Say(GuardWords(guard));
    EndLine();
  }
  EndWith(json, kRepairFailed);
}

}  // namespace


void VerifyMain(const RepairOptions& options) {
  JsonReport report;
  JsonReport* json = options.json ? &report : nullptr;
  if (json) report.Begin();
  const std::string& journalPath = options.verify;
  CheckTrust(json, journalPath);
  std::string runDirectory = DirectoryOf(journalPath);
  DirRef run;
  if (OsCode code = Os().OpenDirectory(runDirectory.c_str(), &run))
    Failed(json, "run", kErrRunDirectory, runDirectory, code);

  if (json) report.BeginArray("results");
  uint64_t whole = 0, damagedCopies = 0;
  size_t damagedLines = 0, badLines = 0;
  OsCode code = ReadJournal(
      journalPath.c_str(),
      [&](const nlohmann::json& line) {
        if (StepOf(line) != LineStep::BackedUp) return true;
        Copy copy;
        if (!TakeCopy(line, &copy)) {
          ++badLines;
          return true;
        }
        std::string copyPath = JoinPath(runDirectory, copy.backup);
        Verdict verdict = Read(run, copy);
        if (verdict.found == Found::Whole)
          ++whole;
        else
          ++damagedCopies;
        Tell(json, copy, copyPath, verdict);
        return true;
      },
      &damagedLines);
  damagedLines += badLines;
  // Nothing was written through the directory: a close that fails loses
  // nothing.
  (void)Os().CloseDirectory(run);
  if (code) {
    if (json) report.EndArray();
    Failed(json, "journal", kErrJournalRead, journalPath, code);
  }
  int exitCode = damagedCopies || damagedLines ? kRepairRefused : kRepairDone;
  if (json) {
    report.EndArray();
    report.Field("whole", whole);
    report.Field("damaged", damagedCopies);
    report.Field("damaged_lines", damagedLines);
    EndWith(json, exitCode);
  }
  EndLine();
  SayFigure(kCopiesWhole, whole);
  SayFigure(kCopiesDamaged, damagedCopies);
  if (damagedLines) SayFigure(kDamagedLines, damagedLines);
  if (whole + damagedCopies == 0) SayLine(kVerifyNothing);
  EndProcess(exitCode);
}
