/*
 * Reads this process's present and peak resident memory from Linux's /proc, and resets the peak so
 * that a benchmark can measure one phase.
 */
#include "testkit/process_memory.h"

#include <fstream>
#include <string>

namespace torvik::testkit {

ProcessMemory ReadProcessMemory() {
  ProcessMemory memory;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // From "VmRSS:   1234 kB" stol skips the blanks, reads 1234 and stops at the unit.
    if (line.rfind("VmRSS:", 0) == 0) memory.residentKb = std::stol(line.substr(6));
    if (line.rfind("VmHWM:", 0) == 0) memory.peakKb = std::stol(line.substr(6));
  }
  return memory;
}

void ResetPeakMemory() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

}  // namespace torvik::testkit
