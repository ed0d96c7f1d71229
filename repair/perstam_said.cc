#include "repair/perstam_said.h"

#include <string_view>

namespace {

struct Said {
  std::string_view first;
  std::string_view last;
};

// The line at `at` up to and with its '\n' (or to the end), the dots in
// front of it left out; empty when it is nothing but dots and line ends.
std::string_view LineAt(std::string_view output, size_t at, size_t* next) {
  size_t end = output.find('\n', at);
  end = end == std::string_view::npos ? output.size() : end + 1;
  *next = end;
  std::string_view line = output.substr(at, end - at);
  size_t text = line.find_first_not_of('.');
  if (text == std::string_view::npos) return {};
  line.remove_prefix(text);
  if (line.find_first_not_of("\r\n") == std::string_view::npos) return {};
  return line;
}

Said Take(const char* output, size_t n) {
  std::string_view all(output, n);
  Said said;
  for (size_t at = 0, next; at < all.size(); at = next) {
    std::string_view line = LineAt(all, at, &next);
    if (line.empty()) continue;
    if (said.first.empty())
      said.first = line;
    else
      said.last = line;
  }
  return said;
}

}  // namespace

std::string PerstamSaid(const char* output, size_t n) {
  Said said = Take(output, n);
  std::string kept(said.first);
  kept += said.last;
  return kept;
}

std::string PerstamLastLine(const char* output, size_t n) {
  Said said = Take(output, n);
  std::string_view last = said.last.empty() ? said.first : said.last;
  size_t end = last.find_last_not_of("\r\n");
  return std::string(end == std::string_view::npos ? std::string_view()
                                                   : last.substr(0, end + 1));
}
