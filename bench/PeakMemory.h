#pragma once
// The memory a benchmark step adds: the process's high-water mark over the size the step
// starts from, read from /proc/self/status.

#include <fstream>
#include <string>

#include "foundation/memory/BlockRecycler.h"

// A "<key>: <n> kB" line of /proc/self/status, in KiB (0 when absent).
inline long status_kb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string k = std::string(key) + ":";
  while (std::getline(in, line)) {
    if (line.rfind(k, 0) == 0) return std::stol(line.substr(k.size()));
  }
  return 0;
}

// Resets the high-water mark to the current resident size; returns the size the step starts
// from in KiB.
inline long reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
  // Blocks kept for reuse are resident before the step and taken by it: they count as its own.
  return status_kb("VmRSS") - static_cast<long>(KestUtil::kept_large_block_bytes() / 1024);
}
