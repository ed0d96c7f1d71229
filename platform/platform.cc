#include "platform/platform.h"

namespace {
Platform* current = nullptr;
}

Platform& Os() { return current ? *current : NativePlatform(); }

void SetOs(Platform* platform) { current = platform; }
