#pragma once
// The memory of this process, for benchmarks that report it.

namespace torvik::testkit {

struct ProcessMemory {
  long residentKb = 0;  // VmRSS
  long peakKb = 0;      // VmHWM: the highest resident memory since the start or ResetPeakMemory
};

// From /proc/self/status (zeros where there is none).
ProcessMemory ReadProcessMemory();

// Starts counting the peak anew from the present resident memory (Linux; elsewhere nothing).
void ResetPeakMemory();

}  // namespace torvik::testkit
