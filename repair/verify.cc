// kprnapraw --verify: each copy a run's journal names reached from the
// run's directory, never through a link, read whole and held to the digest
// its line records, several at once; what is found is told through the
// verify's teller in the journal's order.
#include "repair/verify.h"

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "office/survey.h"
#include "platform/platform.h"
#include "repair/exit_status.h"
#include "repair/failure_words.h"
#include "repair/files.h"
#include "repair/in_flight.h"
#include "repair/journal.h"
#include "repair/journal_lines.h"
#include "repair/path_rules.h"
#include "repair/report.h"
#include "repair/texts.h"
#include "repair/verify_teller.h"
#include "words/json_report.h"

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

// The copy reached from the run's directory, each directory of its name
// through the one above it and the copy through the last, never through
// a link, and read whole.
CopyFound Read(DirRef run, const Copy& copy) {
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

// A verify under way: its teller, the document (when told in JSON), the
// run's directory, the copies its journal names, and its figures so far.
struct Verifying {
  explicit Verifying(const RepairOptions& options)
      : teller(VerifyTellerFor(options.json)),
        journalPath(options.verify),
        runDirectory(DirectoryOf(journalPath)) {}
  const VerifyTeller& teller;
  JsonReport report;
  const std::string& journalPath;
  std::string runDirectory;
  DirRef run;
  std::vector<Copy> copies;  // in the journal's order
  uint64_t whole = 0, damagedCopies = 0;
  size_t damagedLines = 0, badLines = 0;
};

[[noreturn]] void Failed(Verifying& v, const char* what, const char* text,
                         const std::string& path, OsCode code) {
  v.teller.Failed(v.report, what, text, path, code);
  v.teller.End(v.report, kRepairFailed);
}

// One line of the journal: a copy it names, gathered.
void TakeLine(Verifying& v, const nlohmann::json& line) {
  if (StepOf(line) != LineStep::BackedUp) return;
  Copy copy;
  if (!TakeCopy(line, &copy)) {
    ++v.badLines;
    return;
  }
  v.copies.push_back(std::move(copy));
}

// The copy found, counted and told.
void Tell(Verifying& v, const Copy& copy, const CopyFound& found) {
  if (found.found == Found::Whole)
    ++v.whole;
  else
    ++v.damagedCopies;
  v.teller.Copy(v.report, copy.path, JoinPath(v.runDirectory, copy.backup),
                found);
}

// The copies read back several at once, each on a worker, and told here
// in the journal's order.
void ReadInFlight(Verifying& v) {
  if (v.copies.empty()) return;
  const size_t n = std::min(v.copies.size(), kSurveyInFlight);
  std::vector<CopyFound> found(n);
  InFlight flight(n);
  flight.Run(
      v.copies.size(),
      [&](size_t i) { found[i % n] = Read(v.run, v.copies[i]); },
      [&](size_t i, std::exception_ptr error) {
        if (error) std::rethrow_exception(error);
        Tell(v, v.copies[i], found[i % n]);
      });
}

// The journal is held to the rule an undo holds its own to: one that
// someone but root and the running user could have written or swapped
// tells nothing of the copies, and is refused as the undo refuses it. One
// that cannot be looked at is read, and fails there as itself.
void CheckTrust(Verifying& v) {
  static char full[kRepairArgumentMax + 1];
  if (Os().FullPath(v.journalPath.c_str(), full, kRepairArgumentMax)) return;
  std::string at;
  NameGuard guard = NameGuard::Kept;
  if (FirstUnkept(full, &at, &guard) || guard == NameGuard::Kept) return;
  v.teller.Untrusted(v.report, v.journalPath, at, guard);
  v.teller.End(v.report, kRepairFailed);
}

}  // namespace

void VerifyMain(const RepairOptions& options) {
  Verifying v(options);
  v.teller.Begin(v.report);
  CheckTrust(v);
  if (OsCode code = Os().OpenDirectory(v.runDirectory.c_str(), &v.run))
    Failed(v, "run", kErrRunDirectory, v.runDirectory, code);

  v.teller.CopiesBegin(v.report);
  OsCode code = ReadJournal(
      v.journalPath.c_str(),
      [&](const nlohmann::json& line) {
        TakeLine(v, line);
        return true;
      },
      &v.damagedLines);
  v.damagedLines += v.badLines;
  // The copies the journal names up to where it could be read.
  ReadInFlight(v);
  // Nothing was written through the directory: a close that fails loses
  // nothing.
  (void)Os().CloseDirectory(v.run);
  v.teller.CopiesEnd(v.report);
  if (code) Failed(v, "journal", kErrJournalRead, v.journalPath, code);
  v.teller.Totals(v.report, v.whole, v.damagedCopies, v.damagedLines);
  v.teller.End(v.report, v.damagedCopies || v.damagedLines ? kRepairRefused
                                                            : kRepairDone);
}
