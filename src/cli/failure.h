#pragma once
// A failure of a companion command, thrown to RunCommand, which reports it on standard error
// as "name: what went wrong: which file" and ends the command with exit status 1.
#include <cerrno>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vortan::cli {

/// A failure of the command: reported as "name: what: file" (": file" left out when empty).
struct Failure : std::runtime_error {
  Failure(std::string whatWentWrong, std::string fileName = {});
  std::string problem;
  std::string file;
};

/// SystemFailure("cannot open", "X.CMB", ENOENT) is "cannot open (no such file or
/// directory)" about X.CMB.
Failure SystemFailure(std::string_view action, std::string file, int error = errno);

}  // namespace vortan::cli
