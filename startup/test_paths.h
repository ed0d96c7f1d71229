// Paths for the start-up tests, written with "/" and turned into the
// platform's form, and a scratch directory on the real file system.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/platform.h"

// "/" becomes the platform's separator; "@" stands for `base`.
inline std::string NativePath(const std::string& text,
                              const std::string& base = "") {
  std::string out;
  for (char c : text) {
    if (c == '@')
      out += base;
    else
      out += c == '/' ? kPathSeparator : c;
  }
  return out;
}

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
struct ScratchDir {
  std::filesystem::path path;

  ScratchDir() {
    std::random_device random;
    path = std::filesystem::temp_directory_path() /
           ("startup-test-" + std::to_string(random()));
    std::filesystem::create_directories(path);
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // The directory's path without a trailing separator.
  std::string Name() const {
    std::string s = path.string();
    while (s.size() > 1 && s.back() == kPathSeparator) s.pop_back();
    return s;
  }
  std::string Child(const std::string& relative) const {
    return Name() + NativePath("/" + relative);
  }
  void MakeDir(const std::string& relative) const {
    std::filesystem::create_directories(Child(relative));
  }
  void MakeFile(const std::string& relative, const std::string& bytes) const {
    std::ofstream(Child(relative), std::ios::binary) << bytes;
  }
  std::string Read(const std::string& relative) const {
    std::ifstream in(Child(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};
