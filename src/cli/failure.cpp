/*
 * Builds the exception that keeps problem and file apart for the report, and joined for what().
 */
#include "cli/failure.h"

#include <cctype>
#include <cstring>

namespace vortan::cli {

// The base is initialized first, so it reads both strings before the members move them away.
Failure::Failure(std::string whatWentWrong, std::string fileName)
    : std::runtime_error(fileName.empty() ? whatWentWrong : whatWentWrong + ": " + fileName),
      problem(std::move(whatWentWrong)),
      file(std::move(fileName)) {}

Failure SystemFailure(std::string_view action, std::string file, int error) {
  std::string reason = std::strerror(error);
  // The cast keeps tolower defined for bytes that a signed char holds as negative.
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return Failure(std::string(action) + " (" + reason + ")", std::move(file));
}

}  // namespace vortan::cli
