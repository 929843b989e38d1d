/*
 * Sorts a command line, in one pass from left to right, into positionals, options with their
 * values, and the help and version flags. The caller's list of OptionSpec decides which names
 * exist and which take a value; what a value means is left to the command. Repeated options are
 * all kept in order, and Value searches from the back.
 */
#include "cli/options.h"

#include <algorithm>

namespace vortan::cli {

bool Arguments::Has(std::string_view name) const {
  return std::any_of(options.begin(), options.end(),
                     [&](const auto& option) { return option.first == name; });
}

std::optional<std::string> Arguments::Value(std::string_view name) const {
  for (auto it = options.rbegin(); it != options.rend(); ++it)
    if (it->first == name) return it->second;
  return std::nullopt;
}

Arguments ParseArguments(const std::vector<std::string>& args,
                         const std::vector<OptionSpec>& options) {
  Arguments parsed;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // The empty test comes before arg[0] is looked at. After "--" even "--help" lands here.
    if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
      parsed.positionals.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      parsed.help = true;
      continue;
    }
    if (arg == "--version") {
      parsed.version = true;
      continue;
    }
    std::string name = arg;
    std::optional<std::string> value;
    // Split at the first '=': "--pdf=a=b" gives "--pdf" and "a=b". "--pdf=" gives an empty value,
    // which counts as given.
    if (std::size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    auto option = std::find_if(options.begin(), options.end(),
                             [&](const OptionSpec& o) { return o.name == name; });
    if (option == options.end()) throw UsageError("unknown option " + name);
    if (!option->takesValue) {
      if (value) throw UsageError(name + " takes no value");
      value = "";
    } else if (!value) {
      // "--pdf --text X" is a forgotten value, not a file named "--text"; "-1" is a value
      // (a number out of range, said so by the option's own check).
      const bool negativeNumber = i + 1 < args.size() && args[i + 1].size() > 1 &&
                                  args[i + 1][0] == '-' && args[i + 1][1] >= '0' &&
                                  args[i + 1][1] <= '9';
      // The end test must come first, as it guards args[i + 1]. "--pdf -" and "--pdf -5" pass,
      // "--pdf --text" throws; "--pdf=--text" never gets here and so can give such a value.
      if (i + 1 == args.size() ||
          (args[i + 1].size() > 1 && args[i + 1][0] == '-' && !negativeNumber))
        throw UsageError(name + " needs a value");
      // Moves i onto the value, so that the loop does not take it again as a positional.
      value = args[++i];
    }
    parsed.options.emplace_back(name, *value);
  }
  return parsed;
}

}  // namespace vortan::cli
