#include "words/trouble_words.h"

#include "platform/platform.h"
#include "words/say.h"
#include "words/texts.h"

namespace {

// The words for the system's codes the bookkeeper is told plainly; any
// other is shown by its number.
struct CodeWords {
  OsCode code;
  const char* fileText;
  const char* fileKey;
  const char* directoryText;
  const char* directoryKey;
};
constexpr CodeWords kCodeWords[] = {
    // A directory that is not there is "not found" whichever way the
    // system puts it.
    {kOsFileNotFound, kErrNotFound, "not_found", kErrPathNotFound,
     "not_found"},
    {kOsPathNotFound, kErrPathNotFound, "path_not_found", kErrPathNotFound,
     "not_found"},
    {kOsSharingViolation, kErrLocked, "locked", kErrLocked, "locked"},
    {kOsAccessDenied, kErrAccess, "access_denied", kErrDirAccess,
     "access_denied"},
    // The two the system says of a full disk, and the one of a medium or
    // file system that takes no writes, whatever was being written.
    {kOsDiskFull, kErrDiskFull, "disk_full", kErrDiskFull, "disk_full"},
    {kOsHandleDiskFull, kErrDiskFull, "disk_full", kErrDiskFull,
     "disk_full"},
    {kOsWriteProtect, kErrReadOnly, "read_only", kErrReadOnly, "read_only"},
    // A name longer than the system takes, whichever call met it.
    {kOsFilenameTooLong, kErrPathTooLong, "path_too_long", kErrPathTooLong,
     "path_too_long"},
};

struct CauseWords {
  Cause cause;
  const char* text;
  const char* key;
};
constexpr CauseWords kCauseWords[] = {
    {Cause::Shrunk, kErrShrunk, "shrunk"},
    {Cause::TooBig, kErrTooBig, "too_big"},
    {Cause::PathTooLong, kErrPathTooLong, "path_too_long"},
    {Cause::Name, kErrNotLedgerName, "not_a_ledger_name"},
};

struct Words {
  const char* text;  // null: the system's number
  const char* key;
};

Words WordsFor(const Trouble& trouble, Subject subject) {
  if (trouble.cause != Cause::System) {
    for (const CauseWords& w : kCauseWords)
      if (w.cause == trouble.cause) return {w.text, w.key};
  }
  for (const CodeWords& w : kCodeWords) {
    if (w.code != trouble.code) continue;
    if (subject == Subject::Directory) return {w.directoryText, w.directoryKey};
    if (subject == Subject::DirectoryAsFile && w.code == kOsAccessDenied)
      return {kErrDirectory, w.fileKey};
    return {w.fileText, w.fileKey};
  }
  return {nullptr, "system"};
}

const char* StepText(const Trouble& trouble) {
  switch (trouble.step) {
    case Step::List: return kErrList;
    case Step::Open: return kErrOpen;
    case Step::Read: return kErrRead;
    case Step::Close: return kErrClose;
    case Step::Path: return trouble.directory ? kErrList : kErrOpen;
  }
  return kErrOpen;
}

const char* StepKey(Step step) {
  switch (step) {
    case Step::List: return "list";
    case Step::Open: return "open";
    case Step::Read: return "read";
    case Step::Close: return "close";
    case Step::Path: return "path";
  }
  return "";
}

}  // namespace

void SayTrouble(const Trouble& trouble, Subject subject, const char* path,
                size_t length) {
  Say(kErrPrefix);
  Say(StepText(trouble));
  SayName(path, length);
  Say(kErrColon);
  SayReason(trouble, subject);
}

void SayReason(const Trouble& trouble, Subject subject) {
  if (const char* text = WordsFor(trouble, subject).text) {
    Say(text);
  } else {
    Say(kErrSystem);
    SayNumber(static_cast<uint64_t>(trouble.code));
    Say(kDot);
  }
  EndLine();
}

nlohmann::json TroubleJson(const Trouble& trouble, Subject subject) {
  nlohmann::json error = {{"step", StepKey(trouble.step)},
                          {"reason", WordsFor(trouble, subject).key}};
  if (trouble.cause == Cause::System) error["code"] = trouble.code;
  return error;
}
