// The benchmarks' view of their own memory: a "Vm..." line of
// /proc/self/status, in KB (0 when there is none).
#pragma once

#include <fstream>
#include <string>

namespace hf::bench {

// field: "VmRSS" (resident now), "VmHWM" (the resident peak so far), ...
inline long ProcessMemoryKb(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  return 0;
}

}  // namespace hf::bench
