/*
 * Reads a rules text line by line into FactorRules, stopping at the first error. ParseFactorRules
 * splits the text and gives each line's words to Parser::Statement, which picks a method by the
 * first word; Finish must run last, for the checks that need the whole text. The methods share
 * line_, which Fail copies into the error, and use stored line numbers to spot repeated
 * statements. LimitStateName and LimitStateGroup read the same table of states that the parser
 * matches words against.
 */
#include "companion/factor_rules.h"

#include <array>

namespace vortan::companion {

namespace {

// word is what a rules text says, group the label printed in the legend and grid; both ultimate
// states share ELU.
struct StateWord {
  std::string_view word, group;
  LimitState state;
};
constexpr std::array<StateWord, 5> kStates = {{{"ultimate", "ELU", LimitState::Ultimate},
                                               {"6.10ab", "ELU", LimitState::Ultimate610ab},
                                               {"quasi-permanent", "ELS-QP",
                                                LimitState::QuasiPermanent},
                                               {"frequent", "ELS-FREQ", LimitState::Frequent},
                                               {"rare", "ELS-RARA", LimitState::Rare}}};

// The fallback gives the function a result on each path: a state outside the table would read as
// ultimate.
const StateWord& Word(LimitState state) {
  for (const auto& s : kStates)
    if (s.state == state) return s;
  return kStates[0];
}

std::string Quoted(std::string_view word) { return "\"" + std::string(word) + "\""; }

// The four-digit limit keeps the value within int, at most 9999. For "12" number goes 0, 1, 12.
// Zero and leading zeros pass, so the caller checks the range, and number may be half built on
// false.
bool ParseCaseNumber(std::string_view word, int& number) {
  if (word.empty() || word.size() > 4) return false;
  number = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  return true;
}

class Parser {
 public:
  Parser(FactorRules& rules, RulesError& error) : rules_(rules), error_(error) {}

  // w must have at least one word; ParseFactorRules skips lines without words.
  bool Statement(const std::vector<std::string_view>& w, int line) {
    line_ = line;
    const std::string_view verb = w[0];
    if (verb == "code") return Code(w);
    if (verb == "states") return States(w);
    if (verb == "favourable") return Favourable(w);
    if (verb == "frame") return Frame(w);
    if (verb == "case") return Case(w);
    if (verb == "set") return Set(w);
    return Fail("unknown statement " + Quoted(verb) +
                " (the statements are code, states, favourable, frame, case and set)");
  }

  bool Finish() {
    line_ = 0;
    if (rules_.codeLine == 0) return Fail("no code line: say `code nbr8681` or `code en1990`");
    if (rules_.statesLine == 0)
      return Fail("no states line: say which limit states to combine, e.g. `states ultimate`");
    if (rules_.frames.empty()) return Fail("no frame line: name 1 or 2 frames");
    for (LimitState s : rules_.states)
      if (s == LimitState::Ultimate610ab && rules_.code != DesignCode::En1990) {
        line_ = rules_.statesLine;
        return Fail("6.10ab is a state of en1990 only (this file says code " +
                    std::string(DesignCodeName(rules_.code)) + ")");
      }
    return true;
  }

 private:
  bool Fail(const std::string& message) {
    error_.line = line_;
    error_.message = message;
    return false;
  }

  // count leaves out the verb, so w must have count + 1 words. The message puts backquotes around
  // form, which is why a form with two choices has a closing and an opening one inside it.
  bool Arguments(const std::vector<std::string_view>& w, std::size_t count,
                 std::string_view form) {
    if (w.size() == count + 1) return true;
    return Fail(std::string(w.size() <= count ? "too few" : "too many") + " words: write `" +
                std::string(form) + "`");
  }

  bool Code(const std::vector<std::string_view>& w) {
    if (!Arguments(w, 1, "code nbr8681` or `code en1990")) return false;
    // Lines are numbered from 1, so 0 means no code line has been read.
    if (rules_.codeLine != 0) return Twice("code", rules_.codeLine);
    if (!DesignCodeFromName(w[1], rules_.code))
      return Fail("unknown code " + Quoted(w[1]) + " (the codes are nbr8681 and en1990)");
    rules_.codeLine = line_;
    return true;
  }

  bool States(const std::vector<std::string_view>& w) {
    if (w.size() < 2) return Fail("no state named: any of ultimate quasi-permanent frequent rare 6.10ab");
    if (rules_.statesLine != 0) return Twice("states", rules_.statesLine);
    for (std::size_t i = 1; i < w.size(); ++i) {
      const StateWord* found = nullptr;
      for (const auto& s : kStates)
        if (s.word == w[i]) found = &s;
      if (found == nullptr)
        return Fail("unknown state " + Quoted(w[i]) +
                    " (the states are ultimate quasi-permanent frequent rare, and 6.10ab for en1990)");
      // Each new word is compared with those already accepted, so the order does not matter:
      // `ultimate 6.10ab` and `6.10ab ultimate` both fail at the second state.
      for (LimitState s : rules_.states) {
        if (s == found->state) return Fail("state " + Quoted(w[i]) + " named twice");
        bool ultimatePair = (s == LimitState::Ultimate && found->state == LimitState::Ultimate610ab) ||
                            (s == LimitState::Ultimate610ab && found->state == LimitState::Ultimate);
        if (ultimatePair) return Fail("ultimate and 6.10ab together: 6.10ab takes the place of ultimate");
      }
      rules_.states.push_back(found->state);
    }
    rules_.statesLine = line_;
    return true;
  }

  bool Favourable(const std::vector<std::string_view>& w) {
    if (!Arguments(w, 1, "favourable yes` or `favourable no")) return false;
    if (favourableLine_ != 0) return Twice("favourable", favourableLine_);
    if (w[1] != "yes" && w[1] != "no")
      return Fail("favourable " + Quoted(w[1]) + ": write yes or no");
    rules_.favourable = w[1] == "yes";
    favourableLine_ = line_;
    return true;
  }

  bool Frame(const std::vector<std::string_view>& w) {
    if (!Arguments(w, 1, "frame NAME")) return false;
    if (rules_.frames.size() == kMaxFrames)
      return Fail("a third frame: the program combines 1 or 2 frames (frames on lines " +
                  std::to_string(rules_.frames[0].line) + " and " +
                  std::to_string(rules_.frames[1].line) + ")");
    std::string_view name = w[1];
    if (name.size() > 64) return Fail("frame name of more than 64 characters");
    // The cast in this test keeps bytes of 128 and up, as in UTF-8 letters, from being negative
    // and counted as control characters.
    for (char c : name)
      if (c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '.' ||
          static_cast<unsigned char>(c) < 32)
        return Fail("frame name " + Quoted(name) +
                    ": give the name alone, without extension, directory or wildcards (the "
                    "directory is --dir)");
    rules_.frames.push_back(FrameRule{std::string(name), line_, {}});
    return true;
  }

  bool Case(const std::vector<std::string_view>& w) {
    if (rules_.frames.empty()) return Fail("a case before any frame line: each case belongs to the frame above it");
    if (w.size() < 3) return Fail("too few words: write `case N G` or `case N Q KIND [group=NAME]`");
    CaseRule c;
    c.line = line_;
    // Words of five digits or more fail here along with zero and non-digits; shorter numbers above
    // kMaxLoadCases get a message of their own next.
    if (!ParseCaseNumber(w[1], c.number) || c.number < 1)
      return Fail("case " + Quoted(w[1]) + ": a load case is a number from 1 to 8");
    if (c.number > kMaxLoadCases)
      return Fail("case " + std::to_string(c.number) + ": more than 8 load cases in a frame "
                  "(a result file holds 8)");
    // A case belongs to the last frame read, so the same number may appear once under each frame.
    FrameRule& frame = rules_.frames.back();
    for (const CaseRule& other : frame.cases)
      if (other.number == c.number)
        return Fail("case " + std::to_string(c.number) + " of frame " + frame.name +
                    " named twice (first on line " + std::to_string(other.line) + ")");
    if (w[2] == "G") {
      if (w.size() > 3)
        return Fail("a permanent action takes no kind or group: write `case " +
                    std::to_string(c.number) + " G`");
    } else if (w[2] == "Q") {
      c.permanent = false;
      if (w.size() < 4)
        return Fail("a variable action needs its kind: use use-commercial storage roof snow wind temperature");
      if (!ActionKindFromName(w[3], c.kind))
        return Fail("unknown kind " + Quoted(w[3]) +
                    " (the kinds are use use-commercial storage roof snow wind temperature)");
      if (w.size() > 5) return Fail("too many words: write `case N Q KIND [group=NAME]`");
      if (w.size() == 5) {
        // A bare `group=` is refused, since an empty group means ungrouped to the generator. On a
        // shorter word substr simply gives less text, which does not match.
        constexpr std::string_view kGroup = "group=";
        if (w[4].substr(0, kGroup.size()) != kGroup || w[4].size() == kGroup.size())
          return Fail(Quoted(w[4]) + ": write the group as group=NAME");
        c.group = std::string(w[4].substr(kGroup.size()));
      }
    } else {
      return Fail("case " + std::to_string(c.number) + " " + Quoted(w[2]) +
                  ": the category is G (permanent) or Q (variable)");
    }
    frame.cases.push_back(std::move(c));
    return true;
  }

  bool Set(const std::vector<std::string_view>& w) {
    FactorSetting s;
    s.line = line_;
    std::string what;
    // The result is the number of words the name took from index 1 on, or 0 for a failure
    // explained in what.
    int taken = ParseFactorName(w, 1, s.name, s.kind, what);
    if (taken == 0) return Fail(what);
    // A name of two words puts the value at index 3, so the line must then have exactly 4 words.
    std::size_t at = 1 + static_cast<std::size_t>(taken);
    if (at >= w.size()) return Fail("set " + FactorText(s.name, s.kind) + ": the value is missing");
    if (at + 1 < w.size()) return Fail("too many words after the value");
    if (!Decimal::Parse(w[at], s.value) || !FactorInRange(s.value))
      return Fail("set " + FactorText(s.name, s.kind) + " " + Quoted(w[at]) +
                  ": a factor is a decimal number from 0 to 2, with a digit on each side of "
                  "the point (0.5, 1, 1.35)");
    // Name and kind together identify a setting, so one name may be set once for each kind.
    for (const FactorSetting& other : rules_.settings)
      if (other.name == s.name && other.kind == s.kind)
        return Fail(FactorText(s.name, s.kind) + " set twice (first on line " +
                    std::to_string(other.line) + ")");
    rules_.settings.push_back(s);
    return true;
  }

  bool Twice(std::string_view verb, int first) {
    return Fail("a second " + std::string(verb) + " line (the first is line " +
                std::to_string(first) + ")");
  }

  FactorRules& rules_;
  RulesError& error_;
  int line_ = 0;
  // Kept here because the bool in the rules cannot tell `favourable no` from no such line at all.
  int favourableLine_ = 0;
};

}  // namespace

std::string_view LimitStateName(LimitState state) { return Word(state).word; }
std::string_view LimitStateGroup(LimitState state) { return Word(state).group; }

std::string RulesError::Text() const {
  return line == 0 ? message : "line " + std::to_string(line) + ": " + message;
}

bool ParseFactorRules(std::string_view text, FactorRules& rules, RulesError& error) {
  // Both outputs are reset first, as the parser appends to the rules and takes a nonzero line
  // number as a statement already seen.
  rules = FactorRules{};
  error = RulesError{};
  Parser parser(rules, error);
  // Editors on some systems begin a UTF-8 text with a byte order mark.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  int line = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // The last line may lack a newline; pos then passes the end and the loop stops.
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view current = text.substr(pos, end - pos);
    pos = end + 1;
    // Blank lines count too, so the numbers in messages match those an editor shows.
    ++line;
    auto words = SplitWords(current);
    if (!words.empty() && !parser.Statement(words, line)) return false;
  }
  return parser.Finish();
}

}  // namespace vortan::companion
