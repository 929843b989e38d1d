// The command lines of the companion commands.
#include <gtest/gtest.h>

#include "cli/options.h"

namespace vortan::cli {
namespace {

// The flag tells whether the option takes a value.
const std::vector<OptionSpec> kSpecs = {{"--pdf", true}, {"--text", true}, {"--hex", false}};

TEST(ParseArguments, OptionsValuesAndPositionalsInAnyOrder) {
  Arguments a = ParseArguments({"--pdf", "X.pdf", "IN.CMB", "--hex", "--text=-", "-", "--",
                                "--odd", "--pdf=Y.pdf"},
                               kSpecs);
  // After "--" everything is positional, even "--pdf=Y.pdf", which is why --pdf keeps X.pdf below.
  // A single "-" is positional too.
  EXPECT_EQ(a.positionals, (std::vector<std::string>{"IN.CMB", "-", "--odd", "--pdf=Y.pdf"}));
  EXPECT_EQ(a.Value("--pdf"), "X.pdf");
  EXPECT_EQ(a.Value("--text"), "-");
  EXPECT_TRUE(a.Has("--hex"));
  // An option given without a value yields an empty string, one that was not given yields no value
  // at all, so the two can be told apart.
  EXPECT_EQ(a.Value("--hex"), "");
  EXPECT_FALSE(a.Value("--png-dir"));
  EXPECT_FALSE(a.help || a.version);

  // A negative number is a value (for the option's own range check), an option is not.
  EXPECT_EQ(ParseArguments({"--pdf", "-1"}, kSpecs).Value("--pdf"), "-1");

  Arguments last = ParseArguments({"--pdf=A", "--pdf", "B", "-h", "--version"}, kSpecs);
  // The last of several values wins, whichever way it was written.
  EXPECT_EQ(last.Value("--pdf"), "B");
  EXPECT_TRUE(last.help && last.version);
}

// In the case "--pdf", "--text", "X" the following option is not swallowed as the value of --pdf.
TEST(ParseArguments, WrongCommandLines) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--pfd", "X"}, "unknown option --pfd"},
      {{"-x"}, "unknown option -x"},
      {{"--pdf"}, "--pdf needs a value"},
      {{"--pdf", "--text", "X"}, "--pdf needs a value"},
      {{"--hex=1"}, "--hex takes no value"},
  };
  for (const Case& c : cases) {
    try {
      ParseArguments(c.args, kSpecs);
      // Reached only when nothing was thrown.
      ADD_FAILURE() << c.message << ": no error";
    } catch (const UsageError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace vortan::cli
