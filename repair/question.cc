#include "repair/question.h"

#include <cstring>
#include <string>

#include "platform/platform.h"
#include "repair/texts.h"
#include "words/say.h"
#include "words/texts.h"

Answer AskToRepair(uint64_t files) {
  // The question goes out in one piece, to wherever the person sees it:
  // not through the program's console text, which may be a file.
  std::string question = kPrompt1;
  question += std::to_string(files);
  question += ' ';
  question += CountedNoun(files, kFileNoun);
  question += kPrompt2;
  char answer[16];
  size_t n = 0;
  bool ended = false;
  OsCode code = Os().AskAtTerminal(question.data(), question.size(), answer,
                                   sizeof answer - 1, &n, &ended);
  // Whatever was typed, a Ctrl+C while it waited is what was asked for.
  if (Os().Interrupted()) return Answer::Interrupted;
  if (code) return Answer::NoTerminal;
  if (n >= 1 && (answer[0] == 't' || answer[0] == 'T') &&
      (n == 1 || std::strcmp(answer + 1, "ak") == 0 ||
       std::strcmp(answer + 1, "AK") == 0))
    return Answer::Yes;
  return Answer::No;
}
