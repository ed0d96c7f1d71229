// A row of the office view: one ledger file's figures in columns, or in
// JSON. kprdaty's scan and kprnapraw's plan show their files alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ledger/name_rules.h"
#include "office/tally.h"
#include "office/trouble.h"

// The line of column heads.
void SayRowHeader();
// The figures, then the path, which may be any length, so that the figures
// line up whatever it is; the line ended.
void SayRow(const char* path, size_t length, LedgerPeriod period,
            const Tally& figures);
nlohmann::json RowJson(const char* path, size_t length, LedgerPeriod period,
                       const Tally& figures);
// A directory or file that could not be looked at.
nlohmann::json TroubleRowJson(const char* path, size_t length,
                              const Trouble& trouble);

// Under the row of a file whose name stands in a directory above it (see
// office/copies.h): the mark; in JSON the row's "copy_above".
void SayCopyAbove();
void MarkCopyAbove(nlohmann::json& row);
// The totals' line of such files and what to do about them, when there
// are any.
void SayCopiesAbove(uint64_t copies);
void SayCopiesAboveNote(uint64_t copies);

// Whether an --exclude pattern begins and ends with the same quote (' or
// "). Such a pattern passes over only names that are themselves in quotes:
// most likely the quotes were meant for a shell that did not take them
// away (cmd hands them on).
bool PatternInQuotes(const std::string& pattern);
// A warning for each such pattern, before anything else is said; the
// patterns are taken as they are all the same.
void SayQuotedPatterns(const std::vector<std::string>& patterns);
