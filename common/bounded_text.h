// Fixed-capacity text: assigning a longer text keeps its first N characters
// and drops the rest without notice. Always NUL-terminated so it can be
// handed to the operating system as it is.
#pragma once

#include <cstddef>
#include <cstring>

template <size_t N>
struct BoundedText {
  static constexpr size_t kMax = N;
  char chars[N + 1] = {};
  size_t length = 0;

  void Assign(const char* s, size_t n) {
    length = n < N ? n : N;
    if (length) std::memcpy(chars, s, length);
    chars[length] = '\0';
  }
  void Assign(const char* s) { Assign(s, std::strlen(s)); }
  template <size_t M>
  void Assign(const BoundedText<M>& t) { Assign(t.chars, t.length); }

  void Append(const char* s, size_t n) {
    size_t room = N - length;
    size_t take = n < room ? n : room;
    if (take) std::memcpy(chars + length, s, take);
    length += take;
    chars[length] = '\0';
  }
  void Append(const char* s) { Append(s, std::strlen(s)); }

  // Drops characters from position `from` (0-based) to the end.
  void Truncate(size_t from) {
    if (from < length) {
      length = from;
      chars[length] = '\0';
    }
  }

  bool Empty() const { return length == 0; }
  char Last() const { return length ? chars[length - 1] : '\0'; }
  const char* c_str() const { return chars; }
};
