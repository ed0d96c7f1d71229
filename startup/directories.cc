#include "startup/directories.h"

#include <cstring>

#include "platform/platform.h"

BoundedText<80> ProgramPath;
BoundedText<80> ProgramDir;
BoundedText<80> CurrentDir;
BoundedText<116> TempDir;
bool NilOnAllocFailure = false;

namespace {

// The longest root keeps its separator: "C:\" (a bare "/" is shorter).
constexpr size_t kRootLength = 3;

char FoldCase(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

bool NameMatches(const char* entry, const char* name) {
  size_t i = 0;
  for (; name[i]; ++i)
    if (FoldCase(entry[i]) != FoldCase(name[i])) return false;
  return entry[i] == '=';
}

struct EnvSearch {
  const char* name;
  EnvText* value;
};

bool Visit(const char* entry, void* ctx) {
  EnvSearch& search = *static_cast<EnvSearch*>(ctx);
  if (!NameMatches(entry, search.name)) return true;
  search.value->Assign(entry + std::strlen(search.name) + 1);
  return false;  // the first match wins
}

}  // namespace

void InitDirectories() {
  NilOnAllocFailure = true;

  char buffer[256];
  ProgramPath.Assign(buffer, Os().ExecutablePath(buffer, ProgramPath.kMax));
  // Drop the extension. The search stops at the last separator: a dot in a
  // directory name (~/.local/bin, /opt/kpr-2.0/bin) is no extension, and
  // cutting there would put ProgramDir, and so the colours file, in the
  // wrong directory.
  for (size_t i = ProgramPath.length; i > 0; --i) {
    char c = ProgramPath.chars[i - 1];
    if (c == kPathSeparator) break;
    if (c == '.') {
      ProgramPath.Truncate(i - 1);
      break;
    }
  }

  CurrentDir.Assign(buffer, Os().CurrentDirectory(buffer, CurrentDir.kMax));
  if (CurrentDir.length > kRootLength && CurrentDir.Last() == kPathSeparator)
    CurrentDir.Truncate(CurrentDir.length - 1);

  ProgramDir.Assign(ProgramPath);
  while (!ProgramDir.Empty() && ProgramDir.Last() != kPathSeparator)
    ProgramDir.Truncate(ProgramDir.length - 1);
}

EnvText FindEnv(const char* name) {
  EnvText value;
  EnvSearch search{name, &value};
  Os().ForEachEnv(Visit, &search);
  return value;
}

EnvText FindEnvDir(const char* name) {
  EnvText value = FindEnv(name);
  bool isDirectory = false;
  if (!value.Empty() &&
      !(Os().FindEntry(value.c_str(), &isDirectory) && isDirectory))
    value.Assign("");
  return value;
}

void InitTempDir() {
  static const char* const kNames[] = {"qxTEMP", "ZAPDIR", "TEMP", "TMP"};
  for (const char* name : kNames) {
    EnvText dir = FindEnvDir(name);
    if (!dir.Empty()) {
      TempDir.Assign(dir);
      return;
    }
  }
  // The last resort, queried afresh and kept as the system gives it, so a
  // root keeps its separator.
  char buffer[256];
  TempDir.Assign(buffer, Os().CurrentDirectory(buffer, TempDir.kMax));
}
