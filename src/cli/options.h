#pragma once
// The command lines of the companion commands: "--name" flags, "--name VALUE" or
// "--name=VALUE" options, positionals in any order among them, "--" before positionals that
// begin with '-', and "-" as a positional of its own (standard input or output).
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vortan::cli {

/// A wrong command line: reported with the usage, exit status 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct OptionSpec {
  std::string name;         ///< with its dashes: "--pdf"
  bool takesValue = false;  ///< "--pdf OUT" or "--pdf=OUT"; otherwise a flag
};

struct Arguments {
  std::vector<std::string> positionals;
  /// Options in the order given, each with its value ("" for a flag).
  std::vector<std::pair<std::string, std::string>> options;
  bool help = false;     ///< --help or -h was given
  bool version = false;  ///< --version was given

  bool Has(std::string_view name) const;
  /// The value of the last one given; nullopt when the option is absent.
  std::optional<std::string> Value(std::string_view name) const;
};

/// ParseArguments({"X.CMB", "--pdf", "X.pdf"}, {{"--pdf", true}}) gives positionals {"X.CMB"}
/// and Value("--pdf") "X.pdf". Throws UsageError for an unknown option, a missing value and a
/// value given to a flag ("--hex=1").
Arguments ParseArguments(const std::vector<std::string>& args,
                         const std::vector<OptionSpec>& options);

}  // namespace vortan::cli
