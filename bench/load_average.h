#pragma once
// The machine's load average, for the benchmarks' summaries: "1-minute 5-minute 15-minute".
#include <cstdio>
#include <fstream>
#include <string>

inline std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  double one = 0, five = 0, fifteen = 0;
  in >> one >> five >> fifteen;
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f", one, five, fifteen);
  return text;
}
