#pragma once
// How much disk a file holds beyond its data: its blocks beyond the last 4 KiB block its
// bytes reach (one more block of the file system's own bookkeeping may count as the file's).
#include <sys/stat.h>

#include <string>

inline long long DiskBeyondTheData(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return -1;
  const long long data = (static_cast<long long>(st.st_size) + 4095) / 4096 * 4096;
  return static_cast<long long>(st.st_blocks) * 512 - data;
}
