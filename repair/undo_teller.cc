// The undo's two tellers: the console's words and the JSON document's parts.
#include "repair/undo_teller.h"

#include <nlohmann/json.hpp>

#include "repair/failure_words.h"
#include "repair/journal.h"
#include "repair/report.h"
#include "repair/texts.h"
#include "repair/undo_parts.h"
#include "words/say.h"
#include "words/texts.h"

namespace undo {
namespace {

// The reason is optional: a file found unchanged or put back is told by the text and its path
// alone, while one left alone gets kErrColon and its reason on the same line.
void SayFileLine(const char* text, const std::string& path,
                 const char* reason = nullptr) {
  Say(text);
  SayPath(path);
  if (reason) {
    Say(kErrColon);
    Say(reason);
  }
  EndLine();
}

// "Błąd: dziennik J odrzucono: " and what follows.
void SayRefusedJournal(const Undo& u) {
  Say(kErrPrefix);
  Say(kErrJournalRefused);
  SayPath(u.journal);
  Say(kErrJournalRefused2);
}

// Tells the undo on the console as it goes and keeps no state of its own, so the hooks that only
// matter to a structured document are empty. A refusal is only worded here; ending the undo is the
// caller's part, as RefuseForLaterRun does by calling Stop afterwards.
class ConsoleTeller final : public UndoTeller {
 public:
  void Begin(Undo&) const override {}
  // The path is passed in because it need not be u.journal: listing the backup directory and
  // reading a later run's journal report their failures here too.
  void JournalUnreadable(Undo&, const std::string& path,
                         OsCode code) const override {
    SayCodeFailure(kErrJournalRead, path, code);
  }
  void Untrusted(Undo& u, const std::string& name,
                 NameGuard guard) const override {
    SayRefusedJournal(u);
    SayPath(name);
    Say(GuardWords(guard));
    EndLine();
    SayLine(kDeclined);
  }
  void NotAJournal(Undo& u) const override {
    Say(kErrPrefix);
    SayPath(u.journal);
    Say(kErrNotAJournal);
    EndLine();
    SayLine(kDeclined);
  }
  void Forged(Undo& u, uint64_t number, const char* forged) const override {
    SayRefusedJournal(u);
    Say(kJournalLineNo);
    SayNumber(number);
    Say(forged);
    EndLine();
    SayLine(kDeclined);
  }
  void LaterRun(Undo&, const std::string& example,
                const std::string& journal) const override {
    Say(kErrPrefix);
    Say(kErrLaterRun);
    SayPath(example);
    Say(kErrLaterRun2);
    EndLine();
    Say(kUndoFirst);
    SayPath(journal);
    EndLine();
    SayLine(kDeclined);
  }
  // No kDeclined line here, unlike the refusals above: the journal is passed over and the undo
  // goes on.
  void LaterUntrusted(Undo&, const std::string& journal, const std::string& at,
                      NameGuard guard) const override {
    Say(kLaterUntrusted);
    SayName(journal.data(), journal.size());
    Say(kLaterUntrusted2);
    SayName(at.data(), at.size());
    Say(GuardWords(guard));
    EndLine();
  }
  void LaterRunsLookedAt(Undo&) const override {}
  void FilesBegin(Undo&) const override {}
  void File(Undo&, const std::string& path, const Verdict& v) const override {
    switch (v.kind) {
      case Verdict::Kind::Unchanged: return SayFileLine(kUndoSame, path);
      case Verdict::Kind::LeftAlone:
        return SayFileLine(kRefused, path, v.text);
      case Verdict::Kind::Failed:
        // The name told is v.path, not the file's own: a failure may concern the backup copy or
        // the journal instead.
        return SayCodeFailure(v.text, v.path, v.code);
      case Verdict::Kind::WouldRestore: return SayFileLine(kUndoWould, path);
      case Verdict::Kind::Restore:
      case Verdict::Kind::Restored: return SayFileLine(kUndone, path);
    }
  }
  void JournalFailed(Undo& u, const char* text, OsCode code) const override {
    SayCodeFailure(text, u.journal, code);
  }
  // The method hides the struct of the same name inside the class, so the parameter has to be
  // written undo::Totals.
  void Totals(Undo& u, const undo::Totals& t,
              const Shortfall& shortfall) const override {
    bool dryRun = u.options.dryRun;
    EndLine();
    // In a dry run t.restored counts the WouldRestore verdicts, so only the label changes, not the
    // figure.
    SayFigure(dryRun ? kFilesToUndo : kFilesUndone, t.restored);
    SayFigure(kFilesRefused, t.leftAlone);
    if (t.interrupted) SayLine(kUndoInterrupted);
    if (u.damaged) {
      SayFigure(kDamagedLines, u.damaged);
      SayLine(kUndoDamaged);
    }
    for (const std::string& path : shortfall.unmatched) {
      Say(kUndoUnmatched);
      SayPath(path);
      SayLine(kUndoUnmatched2);
    }
    // A run that ended after 3 of its 10 planned files prints 3, kProgressOf and 10.
    if (shortfall.runStopped) {
      Say(kUndoRunStopped);
      SayNumber(shortfall.ended);
      Say(kProgressOf);
      SayNumber(shortfall.planned);
      SayLine(kUndoRunStopped2);
    }
    // The table is asked, not t.restored: that count is also 0 when every file was unchanged or
    // left alone.
    if (u.table.size() == 0) SayLine(kUndoNothing);
    if (dryRun) SayLine(kDryRun);
  }
};

// The word for "result" in a file's entry. A file left alone gives its verdict's own key, such as
// "missing" or "changed_since", so that kind must carry one; a failure is just "failed" here, and
// File puts its key under "what".
const char* ResultKey(const Verdict& v) {
  switch (v.kind) {
    case Verdict::Kind::Unchanged: return "unchanged";
    case Verdict::Kind::LeftAlone: return v.key;
    case Verdict::Kind::Failed: return "failed";
    case Verdict::Kind::WouldRestore: return "would_restore";
    case Verdict::Kind::Restore:
    case Verdict::Kind::Restored: return "restored";
  }
  return "failed";
}

// Compares addresses, not characters: the caller has to pass the very constants of the texts,
// since a copy of the same words would come out as "digest".
const char* ForgedKey(const char* forged) {
  return forged == kForgedPath     ? "path"
         : forged == kForgedBackup ? "backup"
                                   : "digest";
}

// Builds the same account as one document in u.report, so the order of calls matters: Begin comes
// first, and File may only add items between FilesBegin, which opens the "results" array, and
// Totals, which closes it. What has to wait for its place is kept in the Undo, not here.
class JsonTeller final : public UndoTeller {
 public:
  void Begin(Undo& u) const override { u.report.Begin(); }
  void JournalUnreadable(Undo& u, const std::string& path,
                         OsCode code) const override {
    nlohmann::json error = {{"what", "journal"}};
    PutPath(error, "path", path);
    error["reason"] = CodeJson(code);
    u.report.Field("error", error);
  }
  void Untrusted(Undo& u, const std::string& name,
                 NameGuard guard) const override {
    nlohmann::json error = {{"what", "untrusted"}, {"reason", GuardKey(guard)}};
    PutPath(error, "path", name);
    u.report.Field("error", error);
  }
  void NotAJournal(Undo& u) const override {
    nlohmann::json error = {{"what", "not_a_journal"}};
    PutPath(error, "path", u.journal);
    u.report.Field("error", error);
  }
  void Forged(Undo& u, uint64_t number, const char* forged) const override {
    nlohmann::json error = {{"what", "forged"},
                            {"line", number},
                            {"reason", ForgedKey(forged)}};
    PutPath(error, "path", u.journal);
    u.report.Field("error", error);
  }
  void LaterRun(Undo& u, const std::string& example,
                const std::string& journal) const override {
    nlohmann::json error = {{"what", "later_run"}};
    PutPath(error, "path", example);
    PutPath(error, "journal", journal);
    u.report.Field("error", error);
  }
  void LaterUntrusted(Undo& u, const std::string& journal,
                      const std::string& at, NameGuard guard) const override {
    nlohmann::json told = {{"reason", GuardKey(guard)}};
    PutPath(told, "journal", journal);
    PutPath(told, "path", at);
    // Gathered rather than written at once: later runs are looked at one by one, and the field is
    // written as a single array when the last has been seen.
    u.untrustedLater.push_back(told);
  }
  void LaterRunsLookedAt(Undo& u) const override {
    // With no journal passed over, the field is left out altogether.
    if (!u.untrustedLater.empty())
      u.report.Field("untrusted_later_runs", u.untrustedLater);
  }
  void FilesBegin(Undo& u) const override {
    if (u.options.dryRun) u.report.Field("dry_run", true);
    u.report.BeginArray("results");
  }
  void File(Undo& u, const std::string& path, const Verdict& v) const override {
    nlohmann::json result;
    PutPath(result, "path", path);
    result["result"] = ResultKey(v);
    if (v.kind == Verdict::Kind::Failed) {
      result["what"] = v.key;
      // A failure without a system code, kOsOk, gets no "reason".
      if (v.code) result["reason"] = CodeJson(v.code);
    }
    u.report.Item(result);
  }
  // The document has no word for these yet: its exit code tells them.
  void JournalFailed(Undo&, const char*, OsCode) const override {}
  void Totals(Undo& u, const undo::Totals& t,
              const Shortfall& shortfall) const override {
    // The array is closed first, so that the fields below belong to the document and not to the
    // list of files.
    u.report.EndArray();
    if (!shortfall.unmatched.empty()) {
      nlohmann::json paths = nlohmann::json::array();
      for (const std::string& path : shortfall.unmatched) {
        nlohmann::json one;
        PutPath(one, "path", path);
        paths.push_back(one);
      }
      u.report.Field("unmatched", paths);
    }
    if (shortfall.runStopped)
      u.report.Field("run_stopped",
                     {{"after", shortfall.ended}, {"of", shortfall.planned}});
    // One counter under two names: a dry run with 4 files to put back gives "to_restore" 4 and has
    // no "restored".
    u.report.Field(u.options.dryRun ? "to_restore" : "restored", t.restored);
    u.report.Field("left_alone", t.leftAlone);
    // Written even when 0, whereas the console mentions damaged lines only when there are some.
    u.report.Field("damaged_lines", u.damaged);
    if (t.interrupted) u.report.Field("interrupted", true);
  }
};

}  // namespace

// Both tellers are built on the first call and last until the program ends, so the reference stays
// good. One of each is enough, as neither holds anything of a particular undo. The choice follows
// u.json, which is null unless the options asked for JSON.
const UndoTeller& UndoTellerFor(const Undo& u) {
  static const ConsoleTeller console;
  static const JsonTeller json;
  if (u.json) return json;
  return console;
}

}  // namespace undo
