/*
 * Draws a counting progress line on standard error and ends the program with either a JSON
 * document or console words. The functions share the Report: the clock fields decide when a draw
 * is due, and the widest line drawn so far tells ClearProgress how much to blank. Failures and
 * refusals choose their form by whether a JSON document is present, and that branch ends in
 * Finish, which clears the line before closing the document.
 */
#include "repair/report.h"

#include <cstdio>
#include <cstring>

#include "repair/exit_status.h"
#include "repair/failure_words.h"
#include "repair/journal.h"
#include "repair/texts.h"
#include "words/say.h"
#include "words/texts.h"

namespace {

// Progress shows once the work has taken this long, redrawn at most this
// often.
constexpr uint64_t kProgressAfterMs = 500;
constexpr uint64_t kProgressEveryMs = 100;

void WriteProgress(Report& report, const char* text, size_t n) {
  // Standard error is not the program's output: a progress line that
  // cannot be written is given up, and the repair goes on.
  if (report.progress && Os().ConsoleWrite(ConsoleText::Progress, text, n))
    report.progress = false;
}

}  // namespace

void RestartProgress(Report& report) {
  // Zero means nothing drawn since the restart, so the first draw is not held to the redraw
  // interval.
  report.drawnAt = 0;
  report.started = Os().Milliseconds();
}

void DrawProgress(Report& report, const char* text, uint64_t count,
                  uint64_t all) {
  if (!report.progress) return;
  uint64_t now = Os().Milliseconds();
  // With started at 1000, a call at 1499 draws nothing and one at 1500 draws; after that, calls
  // before 1600 are dropped.
  if (now - report.started < kProgressAfterMs ||
      (report.drawnAt && now - report.drawnAt < kProgressEveryMs))
    return;
  report.drawnAt = now;
  // Placed after the time checks, so the document is flushed no more often than the line is
  // redrawn.
  if (report.json) report.json->Flush();
  char line[128];
  int n = std::snprintf(line, sizeof line, "\r%s%llu", text,
                        static_cast<unsigned long long>(count));
  if (all)
    n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n),
                       "%s%llu", kProgressOf,
                       static_cast<unsigned long long>(all));
  // n counts the leading carriage return, which takes no column: a 10-character text with count 7
  // gives n = 12 and a width of 11.
  WriteProgress(report, line, static_cast<size_t>(n));
  // Redrawn in place: the line never gets shorter, so nothing stays behind.
  if (static_cast<size_t>(n) - 1 > report.drawnWidth)
    report.drawnWidth = static_cast<size_t>(n) - 1;
}

void ClearProgress(Report& report) {
  if (report.drawnWidth == 0) return;
  char blank[128];
  // Two bytes are kept for the carriage returns at either end, so at most 126 blanks fit.
  size_t n = report.drawnWidth < sizeof blank - 2 ? report.drawnWidth
                                                  : sizeof blank - 2;
  blank[0] = '\r';
  std::memset(blank + 1, ' ', n);
  blank[n + 1] = '\r';
  WriteProgress(report, blank, n + 2);
  report.drawnWidth = 0;
}

void SayPath(const std::string& path) { SayName(path.data(), path.size()); }

void EndWith(JsonReport* json, int code) {
  if (json) {
    json->Field("exit_code", code);
    json->End();
  }
  EndProcess(code);
}

void Finish(Report& report, int code) {
  ClearProgress(report);
  EndWith(report.json, code);
}

void FailEarly(Report& report, const char* key, const char* what,
               const std::string& path, OsCode code) {
  // Finish does not return, so the console words below are reached only without a document.
  if (report.json) {
    nlohmann::json error = {{"what", key}};
    PutPath(error, "path", path);
    if (code) error["reason"] = CodeJson(code);
    report.json->Field("error", error);
    Finish(report, kRepairFailed);
  }
  if (code) {
    SayCodeFailure(what, path, code);
  } else {
    Say(kErrPrefix);
    Say(what);
    SayPath(path);
    Say(kDot);
    EndLine();
  }
  EndProcess(kRepairFailed);
}

void RefuseEarly(Report& report, const nlohmann::json& error,
                 std::initializer_list<Said> words) {
  if (report.json) {
    report.json->Field("error", error);
    Finish(report, kRepairFailed);
  }
  ClearProgress(report);
  Say(kErrPrefix);
  // A figure has both pointers null, so the number is the last case tried.
  for (const Said& said : words) {
    if (said.path)
      SayPath(*said.path);
    else if (said.text)
      Say(said.text);
    else
      SayNumber(said.number);
  }
  EndLine();
  EndProcess(kRepairFailed);
}
