// What is said of each way a step of a file's repair ends, in one table
// for the three places it is told: the journal's line, the file's result
// in the JSON document, and the Polish lines on the console. A new refusal
// or a new check is a row here, and the three follow from it.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "repair/outcome.h"
#include "repair/report.h"

// The refusal's key in JSON ("locked").
const char* RefusalKey(Refusal refusal);
// "Pomijam <path>: <why>", the progress line cleared first.
void SayRefused(Report& report, const std::string& path, Refusal refusal);

// The journal's line for the outcome; null for one the journal does not
// tell (a put back that wrote nothing, or could not).
nlohmann::json JournalLine(const Outcome& outcome, const FileRecord& record);
// The file's result in JSON once its last step is over: refused, failed
// (with what its put back came to: `putBack`) or, after the check,
// repaired.
nlohmann::json ResultJson(const Outcome& outcome, const Outcome* putBack,
                          const FileRecord& record);
// The file's Polish lines for an outcome: a refusal, a failure, the check
// done (repaired), a put back done (the file as it was, or put back).
void SayOutcome(Report& report, const Outcome& outcome,
                const FileRecord& record);
