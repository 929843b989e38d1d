#pragma once
// What a command (pdftotext, pdfinfo, pdffonts, pdftoppm) writes on its standard output, for
// the tests that read a PDF back.
#include <cstdio>
#include <string>

namespace vortan::testing {

inline std::string CommandOutput(const std::string& command) {
  std::string text;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p)) text.append(buffer, n);
    pclose(p);
  }
  return text;
}

}  // namespace vortan::testing
