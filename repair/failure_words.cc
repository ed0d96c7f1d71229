#include "repair/failure_words.h"

#include "office/trouble.h"
#include "words/say.h"
#include "words/texts.h"
#include "words/trouble_words.h"

namespace {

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
