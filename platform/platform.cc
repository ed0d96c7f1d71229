/*
 * Keeps the platform in force and the stop callback as process-wide state, and builds default
 * methods out of the interface's other virtual calls, so overriding one of those calls also
 * changes the defaults that use it. Os() falls back to the native platform while none is
 * installed.
 */
#include "platform/platform.h"

#include <cstring>

namespace {
Platform* current = nullptr;
void (*stopBeforeEnd)(void*) = nullptr;
void* stopContext = nullptr;
}

void SetStopBeforeEnd(void (*stop)(void*), void* ctx) {
  stopBeforeEnd = stop;
  stopContext = ctx;
}

void StopBeforeEnd() {
  // The callback stays registered after it runs, so a second call runs it again.
  if (stopBeforeEnd) stopBeforeEnd(stopContext);
}

size_t Platform::NameAsPerstamTakesIt(const char* name, size_t n, char* out,
                                      size_t cap, size_t* taken) {
  *taken = n < cap ? n : cap;
  // Cuts by bytes, not characters: with n = 300 and cap = 255, both counts are 255.
  std::memcpy(out, name, *taken);
  return *taken;
}

OsCode Platform::MayOpenToWrite(DirRef dir, const char* name) {
  constexpr TOpenMode kReadWrite{Access::ReadWrite, Sharing::All};
  FileRef file;
  FileFacts facts;
  OsCode code = dir.handle == -1
                    ? Open(name, kReadWrite, &file)
                    : OpenInDirectory(dir, name, kReadWrite, &file, &facts);
  if (code) return code;
  // Only opened: a close that fails loses nothing.
  (void)Close(file);
  return kOsOk;
}

Platform& Os() { return current ? *current : NativePlatform(); }

void SetOs(Platform* platform) { current = platform; }

OsCode Platform::ListDirectory(const char* path,
                               bool (*visit)(const char*, EntryKind, void*),
                               void* ctx) {
  DirRef dir;
  if (OsCode code = OpenDirectory(path, &dir)) return code;
  // This code is the one returned; the close below cannot replace it.
  OsCode code = ReadDirectory(dir, visit, ctx);
  (void)CloseDirectory(dir);  // only read through: nothing to lose
  return code;
}

NameGuard GuardFrom(const DirectoryLook& look) {
  // The sticky bit keeps others from renaming or removing what is not
  // theirs only in a directory; on a file it means nothing.
  bool sticky = look.isDirectory && look.sticky;
  // The order decides when several hold: a link owned by another user is Link, not Owner.
  if (look.isLink) return NameGuard::Link;
  if (!look.ownerTrusted) return NameGuard::Owner;
  if (look.othersMayWrite && !sticky) return NameGuard::OthersWrite;
  return NameGuard::Kept;
}

OsCode Platform::GuardOf(const char* path, NameGuard* guard) {
  DirectoryLook look;
  // On failure *guard is left unset.
  if (OsCode code = LookAtDirectory(path, &look)) return code;
  *guard = GuardFrom(look);
  return kOsOk;
}

OsCode Platform::AskAtTerminal(const char* question, size_t n, char* out,
                               size_t cap, size_t* got, bool* ended) {
  *got = 0;
  *ended = false;
  out[0] = '\0';
  if (!OutputIsTerminal()) return kOsAccessDenied;
  if (OsCode code = ConsoleWrite(ConsoleText::Program, question, n))
    return code;
  OsCode code = ReadInputLine(out, cap, got, ended);
  // No Enter was typed at the end of input, so the question's line is ended here.
  if (code == kOsOk && *ended) code = ConsoleWrite(ConsoleText::Program, "\r\n", 2);
  return code;
}
