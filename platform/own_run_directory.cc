/*
 * Draws random directory names for a caller's callback to make, and checks names and directories
 * against that same form without touching the disk itself.
 */
#include "platform/own_run_directory.h"

#include <cstring>

OsCode MakeOwnRunDirectory(const std::function<OsCode(const char*)>& make,
                           char* name) {
  static constexpr char kHex[] = "0123456789abcdef";
  const size_t prefix = sizeof kPrivateRunPrefix - 1;
  for (int tried = 0; tried < kOwnRunTries; ++tried) {
    unsigned char random[16];
    if (OsCode code = Os().RandomBytes(random, sizeof random)) return code;
    std::memcpy(name, kPrivateRunPrefix, prefix);
    for (size_t i = 0; i < sizeof random; ++i) {
      // High half first: byte 0xA7 becomes "a7", so 16 bytes fill 32 digits.
      name[prefix + 2 * i] = kHex[random[i] >> 4];
      name[prefix + 2 * i + 1] = kHex[random[i] & 15];
    }
    name[prefix + 2 * sizeof random] = '\0';
    OsCode code = make(name);
    if (code != kOsAlreadyExists) return code;
  }
  return kOsAlreadyExists;
}

bool IsOwnRunName(const char* name) {
  const size_t prefix = sizeof kPrivateRunPrefix - 1;
  if (std::strncmp(name, kPrivateRunPrefix, prefix) != 0) return false;
  const char* digits = name + prefix;
  // Both sizes count the terminating zero, so the difference is exactly 32; a shorter name fails
  // at its own zero, before anything past it is read.
  for (size_t i = 0; i < kOwnRunNameSize - sizeof kPrivateRunPrefix; ++i) {
    char c = digits[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return digits[kOwnRunNameSize - sizeof kPrivateRunPrefix] == '\0';
}

bool IsOwnRunDirectory(const NameLook& look) {
  // Any group or other bit disqualifies: 0700 leaves 0, 0750 leaves 050.
  return look.isDirectory && !look.isLink && look.ownedByUser &&
         (look.permissions & 077) == 0;
}
