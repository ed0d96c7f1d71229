#include "platform/platform.h"

namespace {
Platform* current = nullptr;
void (*stopBeforeEnd)(void*) = nullptr;
void* stopContext = nullptr;
}

void SetStopBeforeEnd(void (*stop)(void*), void* ctx) {
  stopBeforeEnd = stop;
  stopContext = ctx;
}

void StopBeforeEnd() {
  if (stopBeforeEnd) stopBeforeEnd(stopContext);
}

Platform& Os() { return current ? *current : NativePlatform(); }

void SetOs(Platform* platform) { current = platform; }
