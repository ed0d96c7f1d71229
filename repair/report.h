// How kprnapraw tells what it does: as one JSON document on standard
// output, or in Polish lines under a progress line on standard error. The
// plan, the run and each file's steps tell through the Report they are
// handed; the progress line is cleared before any line of theirs, so that
// what stays on a terminal is their lines alone.
//
// The ends of the program are here too, since each closes what is told:
// the progress line, and the JSON document with its exit code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/platform.h"
#include "words/json_report.h"

struct Report {
  JsonReport* json = nullptr;  // the document, or none: the console's words
  // The progress line: shown at all (a terminal that watches), since when
  // the work it counts started, when it was drawn last and how wide.
  bool progress = false;
  uint64_t started = 0;
  uint64_t drawnAt = 0;
  size_t drawnWidth = 0;
};

// Starts the progress line's clock anew: it shows once the work counted
// from now has taken a while.
void RestartProgress(Report& report);
// "<text><count>", or "<text><count> z <all>" while files are repaired;
// drawn only once the work has taken a while, and then not too often.
void DrawProgress(Report& report, const char* text, uint64_t count,
                  uint64_t all);
// Blanks the progress line, if one is drawn, and takes the cursor back.
void ClearProgress(Report& report);

// A name from the disk or the command line, escaped.
void SayPath(const std::string& path);

// Ends the program with `code`, the JSON document `json`, if any, ended
// with it first: the one place a document is given its exit code.
[[noreturn]] void EndWith(JsonReport* json, int code);
// Ends the program with `code`: the progress line cleared, the JSON
// document, if any, ended with the code.
[[noreturn]] void Finish(Report& report, int code);
// A failure of the run's own that ends it where it stands (before
// anything was touched, or the journal's last line or its close after the
// files): "<what><path>" and why (the system's code; kOsOk: `what` says it
// all); the run fails. In JSON the
// failure is named by `key`, a word a script can test, never the text.
[[noreturn]] void FailEarly(Report& report, const char* key, const char* what,
                            const std::string& path, OsCode code);

// One piece of a refusal's words: the program's own text, a name from the
// disk or the command line (shown escaped), or a figure.
struct Said {
  Said(const char* program) : text(program) {}
  Said(const std::string& name) : path(&name) {}
  static Said Figure(uint64_t value) {
    Said said("");
    said.text = nullptr;
    said.number = value;
    return said;
  }
  const char* text = nullptr;
  const std::string* path = nullptr;
  uint64_t number = 0;
};
// A refusal of the run's own that ends it before anything was touched:
// "Błąd: " and `words` on one line, or `error` as the JSON document's
// "error"; the run fails. The one place such an end chooses between the
// two.
[[noreturn]] void RefuseEarly(Report& report, const nlohmann::json& error,
                              std::initializer_list<Said> words);
