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
