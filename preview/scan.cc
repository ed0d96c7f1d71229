#include "preview/scan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ledger/name_rules.h"
#include "office/copies.h"
#include "office/survey.h"
#include "office/tally.h"
#include "office/trouble.h"
#include "platform/platform.h"
#include "preview/exit_status.h"
#include "preview/texts.h"
#include "words/json_report.h"
#include "words/rows.h"
#include "words/say.h"
#include "words/texts.h"
#include "words/trouble_words.h"

namespace {

// Progress shows once a scan has taken this long, redrawn at most this
// often: ten times a second, whatever the rows between.
constexpr uint64_t kProgressAfterMs = 500;
constexpr uint64_t kProgressEveryMs = 100;

struct Totals {
  Tally sum;
  uint64_t files = 0;
  uint64_t filesToChange = 0;
  uint64_t notAMonth = 0;  // files whose name states no month
  uint64_t copiesAbove = 0;  // files whose name stands in a directory above
  uint64_t errors = 0;
};

struct Scan {
  JsonReport* json;   // null for the text view
  bool changesOnly;   // rows only for what needs a hand
  bool toChangeOnly;  // rows only for what a re-stamp still has to do
  Totals totals;
  CopiesAbove copies;
  bool progress;      // standard error is a terminal and still takes text
  uint64_t started;
  uint64_t drawnAt;   // when the counter was last drawn; 0: never
  size_t drawnWidth;  // columns of the progress line now on screen; 0: none
};

// --- progress ---------------------------------------------------------

void WriteProgress(Scan& s, const char* text, size_t n) {
  // Standard error is not the program's output: a progress line that
  // cannot be written is given up, and the scan goes on.
  if (s.progress && Os().ConsoleWrite(ConsoleText::Progress, text, n))
    s.progress = false;
}

void ClearProgress(Scan& s) {
  if (s.drawnWidth == 0) return;
  char blank[128];
  size_t n = std::min(s.drawnWidth, sizeof blank - 2);
  blank[0] = '\r';
  std::memset(blank + 1, ' ', n);
  blank[n + 1] = '\r';
  WriteProgress(s, blank, n + 2);
  s.drawnWidth = 0;
}

void DrawProgress(Scan& s) {
  if (!s.progress) return;
  uint64_t now = Os().Milliseconds();
  if (now - s.started < kProgressAfterMs ||
      (s.drawnAt && now - s.drawnAt < kProgressEveryMs))
    return;
  s.drawnAt = now;
  // What the document has gathered goes out first, while no counter is on
  // the screen it might share with standard error.
  if (s.json) s.json->Flush();
  char line[128];
  int n = std::snprintf(line, sizeof line, "\r%s%llu%s%llu", kProgress,
                        static_cast<unsigned long long>(s.totals.files),
                        kProgressEntries,
                        static_cast<unsigned long long>(s.totals.sum.entries));
  WriteProgress(s, line, static_cast<size_t>(n));
  // Redrawn in place: the line never gets shorter, so nothing stays behind.
  s.drawnWidth = static_cast<size_t>(n) - 1;
}

// --- rows ---------------------------------------------------------------

// One line for a directory or file that could not be looked at; the scan
// goes on.
void ErrorRow(Scan& s, const char* path, size_t length,
              const Trouble& trouble) {
  ++s.totals.errors;
  ClearProgress(s);
  if (s.json)
    s.json->Item(TroubleRowJson(path, length, trouble));
  else
    SayTrouble(trouble, SubjectOf(trouble), path, length);
}

void Row(Scan& s, const char* path, size_t length, LedgerPeriod period,
         const Tally& f) {
  Totals& t = s.totals;
  ++t.files;
  t.filesToChange += f.toChange != 0;
  t.notAMonth += !PeriodIsAMonth(period);
  bool copy = s.copies.IsCopy(path, length);
  t.copiesAbove += copy;
  t.sum.Add(f);
  // A file whose only trouble is days its month lacks is left for the
  // bookkeeper's hand, not for PERSTAM: --to-change passes it over.
  bool shown = s.toChangeOnly  ? f.toChange != 0
               : s.changesOnly ? f.toChange || f.impossible
                               : true;
  if (shown) {
    ClearProgress(s);
    if (s.json) {
      nlohmann::json row = RowJson(path, length, period, f);
      if (copy) MarkCopyAbove(row);
      s.json->Item(row);
    } else {
      SayRow(path, length, period, f);
      if (copy) SayCopyAbove();
    }
  }
  DrawProgress(s);
}

// Each ledger the survey reads, shown as a row; each trouble as an error
// row.
class ScanVisitor : public SurveyVisitor {
 public:
  explicit ScanVisitor(Scan& scan) : scan_(scan) {}
  void File(const char* path, size_t length, LedgerPeriod period,
            const Tally& tally, const FileFacts&) override {
    Row(scan_, path, length, period, tally);
  }
  void Failed(const char* path, size_t length,
              const Trouble& trouble) override {
    ErrorRow(scan_, path, length, trouble);
  }

 private:
  Scan& scan_;
};

// --- totals -------------------------------------------------------------

int ExitCode(const Totals& t) {
  return t.errors             ? kExitError
         : t.sum.toChange > 0 ? kExitWouldChange
                              : kExitNothingToChange;
}

void ShowTotals(const Totals& t) {
  EndLine();
  SayFigure(kFiles, t.files);
  SayFigure(kEntries, t.sum.entries);
  SayFigure(kToChange, t.sum.toChange);
  SayFigure(kImpossible, t.sum.impossible);
  SayImpossibleNow(t.sum);
  SayFigure(kTail, t.sum.tail);
  SayFigure(kFilesToChange, t.filesToChange);
  if (t.notAMonth) SayFigure(kFilesNotAMonth, t.notAMonth);
  SayCopiesAbove(t.copiesAbove);
  SayFigure(kErrors, t.errors);
  EndLine();
  SayLine(t.sum.toChange ? kScanVerdictChange : kVerdictNone);
  if (t.notAMonth) {
    SayLine(kNotAMonthNote1);
    SayLine(kNotAMonthNote2);
  }
  SayImpossibleNote(t.sum);
  SayCopiesAboveNote(t.copiesAbove);
  if (t.errors) SayLine(kScanVerdictErrors);
}

void JsonTotals(JsonReport& json, const Totals& t) {
  json.Field("totals", {{"files", t.files},
                        {"entries", t.sum.entries},
                        {"dates_to_change", t.sum.toChange},
                        {"impossible_days", t.sum.impossible},
                        {"impossible_already", t.sum.impossibleNow},
                        {"tail_bytes", t.sum.tail},
                        {"files_to_change", t.filesToChange},
                        {"files_not_a_month", t.notAMonth},
                        {"files_copy_above", t.copiesAbove},
                        {"errors", t.errors}});
  json.Field("exit_code", ExitCode(t));
}

}  // namespace

void ScanMain(const Options& options) {
  JsonReport report;
  static Scan scan;
  scan = Scan{};
  scan.json = options.json ? &report : nullptr;
  scan.changesOnly = options.changesOnly;
  scan.toChangeOnly = options.toChangeOnly;
  scan.progress = Os().ProgressIsShown();
  scan.started = Os().Milliseconds();
  if (options.json) {
    report.Begin();
    report.BeginArray("rows");
  } else {
    SayRowHeader();
  }
  WalkRules rules;
  rules.exclude = options.exclude;
  ScanVisitor visitor(scan);
  // A tree within another is the other's: each file is shown and counted
  // once.
  std::vector<std::string> roots;
  for (size_t kept : DistinctRoots(options.directories))
    roots.push_back(options.directories[kept]);
  SurveyTrees(roots, rules, visitor);
  ClearProgress(scan);
  if (options.json) {
    report.EndArray();
    JsonTotals(report, scan.totals);
    report.End();
  } else {
    ShowTotals(scan.totals);
  }
  EndProcess(ExitCode(scan.totals));
}
