// How a fuzzer stops at the first difference from its reference: says what
// differs and for which input, every byte in hex, then aborts so that
// libFuzzer keeps the input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

[[noreturn]] inline void Mismatch(const std::string& what,
                                  const std::string& input) {
  std::fprintf(stderr, "%s differs for \"", what.c_str());
  for (unsigned char c : input) std::fprintf(stderr, "\\x%02X", c);
  std::fprintf(stderr, "\"\n");
  std::abort();
}
