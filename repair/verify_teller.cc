// The verify's two tellers: the console's words and the JSON document's
// parts.
#include "repair/verify_teller.h"

#include <nlohmann/json.hpp>

#include "repair/failure_words.h"
#include "repair/journal.h"
#include "repair/report.h"
#include "repair/texts.h"
#include "words/say.h"
#include "words/texts.h"

namespace {

// Turns each event of a verify into output, either as console lines or as parts of a JSON
// document. VerifyTellerFor picks the teller once, and the caller then drives it through the
// VerifyTeller interface. Neither teller holds state, so the caller passes the report into each
// call; the console teller ignores it. Telling a failure does not stop the program: the caller
// must follow it with End.
class ConsoleTeller final : public VerifyTeller {
 public:
  void Begin(JsonReport&) const override {}
  void CopiesBegin(JsonReport&) const override {}
  void CopiesEnd(JsonReport&) const override {}
  void Copy(JsonReport&, const std::string& path, const std::string& copyPath,
            const CopyFound& found) const override {
    if (found.found == Found::Whole) {
      Say(kVerifyWhole);
      SayPath(path);
      EndLine();
      return;
    }
    Say(kVerifyDamaged);
    SayPath(path);
    Say(kVerifyCopyOpen);
    SayPath(copyPath);
    Say(kVerifyCopyClose);
    Say(kErrColon);
    // Whole has already returned above, so the default is reached for Unreadable, the one finding
    // whose words come from the system's code. Missing and Link may carry a code too, but their
    // fixed words suffice.
    switch (found.found) {
      case Found::Differs: SayLine(kVerifyDiffers); break;
      case Found::Missing: SayLine(kVerifyMissing); break;
      case Found::Link: SayLine(kVerifyLink); break;
      case Found::BadName: SayLine(kVerifyBadName); break;
      default: SayCodeReason(found.code); break;
    }
  }
  void Failed(JsonReport&, const char*, const char* text,
              const std::string& path, OsCode code) const override {
    SayCodeFailure(text, path, code);
  }
  void Untrusted(JsonReport&, const std::string& journal,
                 const std::string& at, NameGuard guard) const override {
    Say(kErrPrefix);
    Say(kErrJournalRefused);
    SayPath(journal);
    Say(kErrJournalRefused2);
    SayPath(at);
    Say(GuardWords(guard));
    EndLine();
  }
  void Totals(JsonReport&, uint64_t whole, uint64_t damaged,
              size_t damagedLines) const override {
    EndLine();
    SayFigure(kCopiesWhole, whole);
    SayFigure(kCopiesDamaged, damaged);
    if (damagedLines) SayFigure(kDamagedLines, damagedLines);
    // Counts copies, not lines: a journal with 0 copies and 3 damaged lines gets both the damaged
    // figure and this line.
    if (whole + damaged == 0) SayLine(kVerifyNothing);
  }

 private:
  JsonReport* Document(JsonReport&) const override { return nullptr; }
};

// These words go into the document as the value of "result", so changing one changes the output
// for whatever reads it.
const char* FoundKey(Found found) {
  switch (found) {
    case Found::Whole: return "whole";
    case Found::Differs: return "differs";
    case Found::Missing: return "missing";
    case Found::Link: return "link";
    case Found::Unreadable: return "unreadable";
    case Found::BadName: return "bad_name";
  }
  // Reached only by a value outside the enumerators, since each of them returns above.
  return "unreadable";
}

class JsonTeller final : public VerifyTeller {
 public:
  void Begin(JsonReport& report) const override { report.Begin(); }
  void CopiesBegin(JsonReport& report) const override {
    report.BeginArray("results");
  }
  // Must come before Totals or a journal's Failed, whose fields belong beside "results" and not
  // inside it.
  void CopiesEnd(JsonReport& report) const override { report.EndArray(); }
  void Copy(JsonReport& report, const std::string& path,
            const std::string& copyPath,
            const CopyFound& found) const override {
    nlohmann::json result;
    PutPath(result, "path", path);
    PutPath(result, "backup", copyPath);
    result["result"] = FoundKey(found.found);
    if (found.found == Found::Unreadable)
      result["reason"] = CodeJson(found.code);
    report.Item(result);
  }
  // Keeps `what` and drops the console's `text`. A failure to open the run's directory comes
  // before CopiesBegin, so that document has "error" but no "results".
  void Failed(JsonReport& report, const char* what, const char*,
              const std::string& path, OsCode code) const override {
    nlohmann::json error = {{"what", what}};
    PutPath(error, "path", path);
    error["reason"] = CodeJson(code);
    report.Field("error", error);
  }
  void Untrusted(JsonReport& report, const std::string&,
                 const std::string& at, NameGuard guard) const override {
    nlohmann::json error = {{"what", "untrusted"},
                            {"reason", GuardKey(guard)}};
    // The path given is the name that failed the check, which may be a directory above the
    // journal; the journal's own path is left out.
    PutPath(error, "path", at);
    report.Field("error", error);
  }
  void Totals(JsonReport& report, uint64_t whole, uint64_t damaged,
              size_t damagedLines) const override {
    report.Field("whole", whole);
    report.Field("damaged", damaged);
    // Written even when 0, unlike on the console, so the field is present whenever totals are.
    report.Field("damaged_lines", damagedLines);
  }

 private:
  JsonReport* Document(JsonReport& report) const override { return &report; }
};

}  // namespace

// Document is the only part that differs here: null from the console teller means there is no
// document to finish.
void VerifyTeller::End(JsonReport& report, int code) const {
  EndWith(Document(report), code);
}

const VerifyTeller& VerifyTellerFor(bool json) {
  static const ConsoleTeller console;
  static const JsonTeller document;
  if (json) return document;
  return console;
}
