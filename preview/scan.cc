#include "preview/scan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "office/ledger_reader.h"
#include "office/tally.h"
#include "office/trouble.h"
#include "office/walk.h"
#include "platform/platform.h"
#include "preview/exit_status.h"
#include "preview/json_report.h"
#include "preview/say.h"
#include "preview/texts.h"
#include "preview/trouble_words.h"

namespace {

// Progress shows once a scan has taken this long, redrawn at most this often.
constexpr uint64_t kProgressAfterMs = 500;
constexpr uint64_t kProgressEveryMs = 100;

// The path column is this wide; a longer path pushes the row along.
constexpr size_t kPathColumn = 40;

struct Totals {
  Tally sum;
  uint64_t files = 0;
  uint64_t filesToChange = 0;
  uint64_t errors = 0;
};

struct Scan {
  JsonReport* json;  // null for the text view
  Totals totals;
  bool progress;      // standard error is a terminal and still takes text
  uint64_t started;
  uint64_t drawnAt;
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
      (s.drawnWidth && now - s.drawnAt < kProgressEveryMs))
    return;
  s.drawnAt = now;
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
  Subject subject = SubjectOf(trouble);
  if (s.json) {
    nlohmann::json row;
    PutName(row, "path", path, length);
    row["type"] = subject == Subject::Directory ? "directory" : "file";
    row["error"] = TroubleJson(trouble, subject);
    s.json->Item(row);
    return;
  }
  SayTrouble(trouble, subject, path, length);
}

void Row(Scan& s, const char* path, size_t length, LedgerPeriod period,
         const Tally& f) {
  Totals& t = s.totals;
  ++t.files;
  t.filesToChange += f.toChange != 0;
  t.sum.Add(f);
  ClearProgress(s);
  if (s.json) {
    nlohmann::json row;
    PutName(row, "path", path, length);
    row["type"] = "file";
    row["period"] = {{"year", period.year}, {"month", period.month}};
    row["entries"] = f.entries;
    row["dates_to_change"] = f.toChange;
    row["impossible_days"] = f.impossible;
    row["impossible_already"] = f.impossibleNow;
    row["tail_bytes"] = f.tail;
    s.json->Item(row);
  } else {
    SayName(path, length);
    char text[64];
    int pad = length < kPathColumn ? static_cast<int>(kPathColumn - length)
                                   : 0;
    std::snprintf(text, sizeof text, "%*s  %02u.%04u", pad, "", period.month,
                  period.year);
    Say(text);
    SayColumn(f.entries, 9);
    SayColumn(f.toChange, 11);
    SayColumn(f.impossible, 9);
    SayColumn(f.tail, 8);
    EndLine();
  }
  DrawProgress(s);
}

// Each ledger the walk finds, read and shown as a row; each trouble as an
// error row.
class ScanVisitor : public TreeVisitor {
 public:
  explicit ScanVisitor(Scan& scan) : scan_(scan) {}
  void Ledger(const char* path, size_t length, LedgerPeriod period) override {
    Tally tally;
    Trouble trouble;
    if (ReadLedgerFigures(path, period, &tally, &trouble)) {
      Row(scan_, path, length, period, tally);
    } else {
      ErrorRow(scan_, path, length, trouble);
    }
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
  if (t.sum.impossibleNow) SayFigure(kImpossibleNow, t.sum.impossibleNow);
  SayFigure(kTail, t.sum.tail);
  SayFigure(kFilesToChange, t.filesToChange);
  SayFigure(kErrors, t.errors);
  EndLine();
  SayLine(t.sum.toChange ? kScanVerdictChange : kVerdictNone);
  if (t.sum.impossible) {
    SayLine(kImpossibleNote1);
    SayLine(kImpossibleNote2);
  }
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
                        {"errors", t.errors}});
  json.Field("exit_code", ExitCode(t));
}

Scan scan;

}  // namespace

void ScanMain(const char* const* directories, size_t count, bool json) {
  JsonReport report;
  scan = Scan{};
  scan.json = json ? &report : nullptr;
  scan.progress = Os().ProgressIsShown();
  scan.started = Os().Milliseconds();
  if (json) {
    report.Begin();
    report.BeginArray("rows");
  } else {
    char header[128];
    std::snprintf(header, sizeof header, "%-*s  %-7s%9s%11s%9s%8s",
                  static_cast<int>(kPathColumn), "Plik", "Okres", "Pozycji",
                  "Do zmiany", "Dni (!)", "Reszta");
    SayLine(header);
  }
  ScanVisitor visitor(scan);
  for (size_t i = 0; i < count; ++i) WalkTree(directories[i], visitor);
  ClearProgress(scan);
  if (json) {
    report.EndArray();
    JsonTotals(report, scan.totals);
    report.End();
  } else {
    ShowTotals(scan.totals);
  }
  EndProcess(ExitCode(scan.totals));
}
