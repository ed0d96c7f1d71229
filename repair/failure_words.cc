/*
 * Turns a system code into one printed error line or a JSON reason. Both start from the same
 * Trouble, built by SystemTrouble, so text and key describe one cause; the Subject passed along
 * picks the wording for a file or a directory.
 */
#include "repair/failure_words.h"

#include "office/trouble.h"
#include "repair/texts.h"
#include "words/say.h"
#include "words/texts.h"
#include "words/trouble_words.h"

namespace {

// The step is Open whichever operation gave the code, so callers can't learn from it what failed;
// `what` has to say that.
Trouble SystemTrouble(OsCode code) {
  return Trouble{Step::Open, Cause::System, code};
}

}  // namespace

void SayCodeFailure(const char* what, const std::string& path, OsCode code) {
  Say(kErrPrefix);
  Say(what);
  SayName(path.data(), path.size());
  Say(kErrColon);
  SayCodeReason(code);
}

void SayCodeReason(OsCode code) {
  SayReason(SystemTrouble(code), Subject::File);
}

nlohmann::json CodeJson(OsCode code) {
  return TroubleJson(SystemTrouble(code), Subject::File)["reason"];
}

void SayDirectoryFailure(const char* what, const std::string& path,
                         OsCode code) {
  Say(kErrPrefix);
  Say(what);
  SayName(path.data(), path.size());
  Say(kErrColon);
  SayReason(SystemTrouble(code), Subject::Directory);
}

nlohmann::json DirectoryCodeJson(OsCode code) {
  return TroubleJson(SystemTrouble(code), Subject::Directory)["reason"];
}

const char* GuardKey(NameGuard guard) {
  // Anything but Link and Owner falls to "writable", so a new NameGuard value needs its own branch
  // here and in GuardWords.
  return guard == NameGuard::Link    ? "link"
         : guard == NameGuard::Owner ? "owner"
                                     : "writable";
}

const char* GuardWords(NameGuard guard) {
  return guard == NameGuard::Link    ? kGuardLink
         : guard == NameGuard::Owner ? kGuardOwner
                                     : kGuardWritable;
}
