/*
 * Lays out one ledger file's tally as a console row or a JSON object, along with the marks, totals
 * and warnings that go with such rows. Console rows are formatted into stack buffers and handed to
 * the words/say.h functions, while the JSON builders return an object for the caller to place.
 * Nothing is kept between calls, so the caller sets the order: header first, a copy mark straight
 * after its row.
 */
#include "words/rows.h"

#include <cstdio>

#include "words/json_report.h"
#include "words/say.h"
#include "words/texts.h"
#include "words/trouble_words.h"

namespace {

// Shared by the heads and the figures, so a width changed here moves both; the path stays outside
// because its length has no bound.
constexpr char kRowFormat[] = "%-8s%11s%12s%12s%7s  ";

// The period column: "mm.rrrr", and "#" after a month that is none.
void PeriodText(char* text, size_t size, LedgerPeriod period) {
  // July 2024 gives "07.2024", 7 characters; the "#" makes 8, just filling the first column.
  std::snprintf(text, size, "%02u.%04u%s", period.month, period.year,
                PeriodIsAMonth(period) ? "" : "#");
}

}  // namespace

void SayRowHeader() {
  char header[128];
  std::snprintf(header, sizeof header, kRowFormat, "Okres", "Pozycji",
                "Do zmiany", "Dni (!)", "Reszta");
  Say(header);
  SayLine("Plik");
}

void SayRow(const char* path, size_t length, LedgerPeriod period,
            const Tally& f) {
  // A 64-bit count has at most 20 digits, so 24 bytes hold it with its terminator.
  char periodText[16], entries[24], toChange[24], impossible[24], tail[24],
      text[128];
  PeriodText(periodText, sizeof periodText, period);
  std::snprintf(entries, sizeof entries, "%llu",
                static_cast<unsigned long long>(f.entries));
  std::snprintf(toChange, sizeof toChange, "%llu",
                static_cast<unsigned long long>(f.toChange));
  std::snprintf(impossible, sizeof impossible, "%llu",
                static_cast<unsigned long long>(f.impossible));
  std::snprintf(tail, sizeof tail, "%llu",
                static_cast<unsigned long long>(f.tail));
  // At most 15 + 4 * 20 + 2 = 97 characters, so `n` stays inside `text` when it is used as the
  // length below.
  int n = std::snprintf(text, sizeof text, kRowFormat, periodText, entries,
                        toChange, impossible, tail);
  SayText(text, static_cast<size_t>(n));
  SayName(path, length);
  EndLine();
}

nlohmann::json RowJson(const char* path, size_t length, LedgerPeriod period,
                       const Tally& f) {
  nlohmann::json row;
  PutName(row, "path", path, length);
  row["type"] = "file";
  row["period"] = {{"year", period.year},
                   {"month", period.month},
                   {"is_month", PeriodIsAMonth(period)}};
  row["entries"] = f.entries;
  row["dates_to_change"] = f.toChange;
  row["impossible_days"] = f.impossible;
  // Only the JSON row carries this figure; the console row has no column for it.
  row["impossible_already"] = f.impossibleNow;
  row["tail_bytes"] = f.tail;
  return row;
}

nlohmann::json TroubleRowJson(const char* path, size_t length,
                              const Trouble& trouble) {
  nlohmann::json row;
  PutName(row, "path", path, length);
  row["type"] = trouble.directory ? "directory" : "file";
  // The subject can change the reason key: kOsPathNotFound reads "not_found" for a directory but
  // "path_not_found" for a file.
  row["error"] = TroubleJson(trouble, SubjectOf(trouble));
  return row;
}

void SayCopyAbove() { SayLine(kCopyAboveMark); }

void MarkCopyAbove(nlohmann::json& row) { row["copy_above"] = true; }

void SayCopiesAbove(uint64_t copies) {
  if (copies) SayFigure(kFilesCopyAbove, copies);
}

void SayCopiesAboveNote(uint64_t copies) {
  if (!copies) return;
  SayLine(kCopyAboveNote1);
  SayLine(kCopyAboveNote2);
  SayLine(kCopyAboveNote3);
}

// The size test comes first: it keeps back() off an empty string and stops a lone quote from
// matching itself as both ends.
bool PatternInQuotes(const std::string& pattern) {
  return pattern.size() >= 2 && (pattern[0] == '\'' || pattern[0] == '"') &&
         pattern.back() == pattern[0];
}

void SayQuotedPatterns(const std::vector<std::string>& patterns) {
  for (const std::string& pattern : patterns) {
    if (!PatternInQuotes(pattern)) continue;
    Say(kQuotedPattern1);
    SayName(pattern.data(), pattern.size());
    SayLine(kQuotedPattern2);
    SayLine(kQuotedPattern3);
  }
}
