// The process-wide mode under which existing record files are opened.
// Start-up may change it (the colours loader does); the tool opens its data
// file under whatever it is when the tool runs.
#pragma once

#include <cstdint>

enum class Access : uint8_t { Read, Write, ReadWrite };
enum class Sharing : uint8_t { None, DenyWrite, DenyRead, All };

struct TOpenMode {
  Access access;
  Sharing sharing;
};

inline constexpr TOpenMode kDefaultOpenMode{Access::ReadWrite, Sharing::All};

extern TOpenMode OpenMode;
