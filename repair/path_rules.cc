#include "repair/path_rules.h"

bool IsPathSeparator(char c) {
  return c == kPathSeparator || (kPathSeparator == '\\' && c == '/');
}

namespace {

// Where the name part of `path` starts.
size_t NameStart(const std::string& path) {
  size_t i = path.size();
  while (i > 0 && !IsPathSeparator(path[i - 1]) &&
         !(kPathSeparator == '\\' && path[i - 1] == ':'))
    --i;
  return i;
}

}  // namespace

std::string DirectoryOf(const std::string& path) {
  size_t start = NameStart(path);
  if (start == 0) return ".";
  std::string directory = path.substr(0, start);
  // "a//b" lies in "a"; a root ("/", "C:\\") keeps its separator.
  while (directory.size() > 1 && IsPathSeparator(directory.back()) &&
         !(kPathSeparator == '\\' && directory[directory.size() - 2] == ':'))
    directory.pop_back();
  return directory;
}

OsCode FirstUnkept(const std::string& path, std::string* at,
                   NameGuard* guard) {
  for (*at = path;;) {
    if (OsCode code = Os().GuardOf(at->c_str(), guard)) return code;
    if (*guard != NameGuard::Kept) return kOsOk;
    std::string up = DirectoryOf(*at);
    if (up == *at || up == ".") return kOsOk;
    *at = up;
  }
}

std::string NameOf(const std::string& path) {
  return path.substr(NameStart(path));
}

std::string JoinPath(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  if (IsPathSeparator(directory.back()) ||
      (kPathSeparator == '\\' && directory.back() == ':'))
    return directory + name;
  return directory + kPathSeparator + name;
}
