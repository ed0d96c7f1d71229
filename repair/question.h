// The repair's question before it touches anything: asked of the person at
// the terminal, wherever standard output was sent, and answered there.
#pragma once

#include <cstdint>

enum class Answer {
  Yes,          // "t", "T", "tak" or "TAK"
  No,           // anything else, or the input's end
  NoTerminal,   // no terminal to ask on: nothing asked
  Interrupted,  // a Ctrl+C while it waited: no answer taken
};

// "Naprawić <files> plików? [t/N] " and the answer to it.
Answer AskToRepair(uint64_t files);
