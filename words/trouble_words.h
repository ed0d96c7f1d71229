// What kprdaty says of a trouble, in one table for both views: the line
// "Błąd: <what> PATH: <reason>" and, for JSON, the step and reason keys.
#pragma once

#include <cstddef>

#include <nlohmann/json.hpp>

#include "office/trouble.h"

// What the trouble is about, which some codes are told apart by.
enum class Subject {
  File,
  Directory,        // a directory that was to be listed
  DirectoryAsFile,  // a name opened as a file turned out a directory
};

inline Subject SubjectOf(const Trouble& trouble) {
  return trouble.directory ? Subject::Directory : Subject::File;
}

// The whole line, ending it.
void SayTrouble(const Trouble& trouble, Subject subject, const char* path,
                size_t length);
// The reason alone ("brak dostępu.", "błąd systemu nr 1117."), ending the
// line, for a program that says itself what it was doing.
void SayReason(const Trouble& trouble, Subject subject);
// {"step": ..., "reason": ..., "code": ...}; the code only for a system
// error.
nlohmann::json TroubleJson(const Trouble& trouble, Subject subject);
