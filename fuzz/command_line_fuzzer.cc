// Fuzzes the splitting of a command line into arguments against a plain
// reference written from the rules: every argument of every line, cut to
// every size that matters, must come out the same.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/mismatch.h"
#include "platform/command_line.h"

namespace {

bool Separator(unsigned char c) { return c >= 1 && c <= 32; }

// All arguments of the line: runs of separators, and empty quote pairs
// where an argument would begin, stand between them; within an argument a
// quote opens a stretch up to the next quote or the end, quotes dropped.
std::vector<std::string> ReferenceSplit(const std::string& line) {
  std::vector<std::string> arguments;
  size_t i = 0;
  const size_t n = line.size();
  for (;;) {
    for (;;) {
      if (i < n && Separator(line[i])) {
        ++i;
      } else if (line.compare(i, 2, "\"\"") == 0) {
        i += 2;
      } else {
        break;
      }
    }
    if (i >= n) return arguments;
    std::string argument;
    bool quoted = false;
    for (; i < n; ++i) {
      char c = line[i];
      if (c == '"') {
        quoted = !quoted;
      } else if (quoted || !Separator(c)) {
        argument += c;
      } else {
        break;
      }
    }
    arguments.push_back(argument);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The system hands the line over as a C string: it ends at the first NUL.
  std::string line(reinterpret_cast<const char*>(data),
                   strnlen(reinterpret_cast<const char*>(data), size));
  std::vector<std::string> arguments = ReferenceSplit(line);

  static char out[300];
  const size_t caps[] = {0, 1, 12, 255};
  for (int index = -1; index <= static_cast<int>(arguments.size()) + 1;
       ++index) {
    const std::string whole =
        index >= 0 && static_cast<size_t>(index) < arguments.size()
            ? arguments[index]
            : std::string();
    for (size_t cap : caps) {
      std::memset(out, 0x7F, sizeof out);
      size_t got = CommandLineArgument(line.c_str(), index, out, cap);
      std::string expected = whole.substr(0, cap);
      if (got != expected.size() || out[got] != '\0' ||
          std::memcmp(out, expected.data(), got) != 0 || out[cap + 1] != 0x7F)
        Mismatch("argument " + std::to_string(index) + " (cap " +
                     std::to_string(cap) + ")",
                 line);
    }
  }
  return 0;
}
