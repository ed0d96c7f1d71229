// How the repair and the undo tell of a step that failed on a file: one
// line "Błąd: <what><path>: <reason>", and the reason's key for JSON, the
// reason in kprdaty's words for the system's code.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "platform/platform.h"

void SayCodeFailure(const char* what, const std::string& path, OsCode code);
// The reason alone, ending the line.
void SayCodeReason(OsCode code);
nlohmann::json CodeJson(OsCode code);
// The same of a directory that was to be listed, in the words for one: a
// missing directory is "no such directory", whichever way the system puts it.
void SayDirectoryFailure(const char* what, const std::string& path,
                         OsCode code);
nlohmann::json DirectoryCodeJson(OsCode code);

// Why a journal (or any name a program working for root reads) is not
// taken at its word, judged by FirstUnkept: its key for JSON ("link",
// "owner", "writable") and its words, after the name at fault.
const char* GuardKey(NameGuard guard);
const char* GuardWords(NameGuard guard);
