/*
 * Reads the rules text into FactorRules and gathers faults as it goes instead of stopping at the
 * first. ParseFactorRules cuts the text into lines and words and hands each line that has words to
 * Parser::Statement, which passes it to the handler of its first word. Statements may mostly come
 * in any order, but a case belongs to the last frame read above it. Checks that need the whole
 * text, such as a state against the code, therefore wait for Finish, which must run last and also
 * sorts the faults. Handlers share line_, the line number that Fail puts on each fault.
 */
#include "companion/factor_rules.h"

#include <algorithm>
#include <array>
#include <climits>
#include <map>

namespace vortan::companion {

namespace {

struct StateWord {
  std::string_view word, group;
  LimitState state;
};
// Both ultimate states carry the group ELU, so a row's group alone does not tell them apart.
constexpr std::array<StateWord, 5> kStates = {{{"ultimate", "ELU", LimitState::Ultimate},
                                               {"6.10ab", "ELU", LimitState::Ultimate610ab},
                                               {"quasi-permanent", "ELS-QP",
                                                LimitState::QuasiPermanent},
                                               {"frequent", "ELS-FREQ", LimitState::Frequent},
                                               {"rare", "ELS-RARA", LimitState::Rare}}};

// A state outside the table falls back to the first entry, so the reference returned is valid for
// any value.
const StateWord& Word(LimitState state) {
  for (const auto& s : kStates)
    if (s.state == state) return s;
  return kStates[0];
}

std::string Quoted(std::string_view word) { return "\"" + std::string(word) + "\""; }

// Takes digits only, with no sign. The limit of four digits keeps the value at 9999 or less, so it
// cannot overflow; number may hold a partial value when this returns false. Zero and numbers above
// 8 pass here and are refused by Case.
bool ParseCaseNumber(std::string_view word, int& number) {
  if (word.empty() || word.size() > 4) return false;
  number = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  return true;
}

constexpr std::string_view kGroupWord = "group=";
constexpr std::string_view kActionWord = "action=";

// Fills the caller's rules and errors through references, so both must outlive it. One object
// reads one text: the line numbers it remembers are not reset.
class Parser {
 public:
  Parser(FactorRules& rules, std::vector<RulesError>& errors) : rules_(rules), errors_(errors) {}

  // Needs at least one word, since w[0] is read unchecked; ParseFactorRules skips empty lines for
  // this reason.
  void Statement(const std::vector<std::string_view>& w, int line) {
    line_ = line;
    const std::string_view verb = w[0];
    if (verb == "code") return Code(w);
    if (verb == "states") return States(w);
    if (verb == "favourable") return Favourable(w);
    if (verb == "accompanying") return Accompanying(w);
    if (verb == "grouping") return GroupingLine(w);
    if (verb == "frame") return Frame(w);
    if (verb == "case") return Case(w);
    if (verb == "set") return Set(w);
    Fail("unknown statement " + Quoted(verb) +
         " (the statements are code, states, favourable, accompanying, grouping, frame, case "
         "and set)");
  }

  bool Finish() {
    line_ = 0;
    if (!codeGiven_) Fail("no code line: say `code nbr8681` or `code en1990`");
    if (!statesGiven_)
      Fail("no states line: say which limit states to combine, e.g. `states ultimate`");
    if (!frameGiven_) Fail("no frame line: name 1 or 2 frames");
    // codeLine is set only by a code line that was understood. With a misspelt code these checks
    // are left out, so one typing fault does not bring on others about states or grouping.
    if (rules_.codeLine != 0) {
      for (LimitState s : rules_.states)
        if (s == LimitState::Ultimate610ab && rules_.code != DesignCode::En1990) {
          line_ = rules_.statesLine;
          Fail("6.10ab is a state of en1990 only (this file says code " +
               std::string(DesignCodeName(rules_.code)) + ")");
        }
      if (rules_.groupingLine != 0 && rules_.code == DesignCode::En1990) {
        line_ = rules_.groupingLine;
        Fail("grouping is NBR 8681's: en1990 takes its gammas from one table (this file says "
             "code en1990 on line " + std::to_string(rules_.codeLine) + ")");
      }
    }
    const bool en1990 = rules_.codeLine != 0 && rules_.code == DesignCode::En1990;
    // Materials wait until here because the code or grouping line may stand below the cases. For
    // example, `case 1 G steel` is accepted under nbr8681 if `grouping separate` follows later,
    // and refused under en1990 in any case.
    for (const auto& [line, material] : materials_)
      if (en1990 || rules_.grouping != Grouping::Separate) {
        line_ = line;
        Fail("material " + Quoted(material) +
             ": a material takes its own gamma only under nbr8681's `grouping separate` (" +
             (en1990 ? std::string("this file says code en1990")
                     : "this file's grouping is " + std::string(GroupingName(rules_.grouping))) +
             ")");
      }
    CheckActions();
    SortRulesErrors(errors_);
    return errors_.empty();
  }

 private:
  void Fail(const std::string& message) { errors_.push_back(RulesError{line_, message}); }

  // Count leaves out the verb, hence the + 1. The form is set between backticks, so a form with
  // two alternatives closes and reopens them itself: "code nbr8681` or `code en1990" reads
  // correctly only inside the message.
  bool Arguments(const std::vector<std::string_view>& w, std::size_t count,
                 std::string_view form) {
    if (w.size() == count + 1) return true;
    Fail(std::string(w.size() <= count ? "too few" : "too many") + " words: write `" +
         std::string(form) + "`");
    return false;
  }

  // The cases of one action= are alike: all variable of one kind and group, or all permanent.
  void CheckActions() {
    struct Seen {
      const CaseRule* first;
      std::string frame;
    };
    // Keyed by action name over both frames, so an action may span them. The pointers into the
    // frames' case lists stay valid because parsing is over and nothing is added to those lists
    // any more.
    std::map<std::string, Seen> actions;
    for (const FrameRule& frame : rules_.frames)
      for (const CaseRule& c : frame.cases) {
        if (c.action.empty()) continue;
        // Does nothing if the name is already there, so each later case is compared with the first
        // one and not with its neighbour.
        auto [at, added] = actions.emplace(c.action, Seen{&c, frame.name});
        if (added) continue;
        const CaseRule& first = *at->second.first;
        // Blames the later case; the message itself names the line of the first.
        line_ = c.line;
        const std::string whose = "action " + c.action + ": case " + std::to_string(c.number) +
                                  " of frame " + frame.name;
        const std::string than = " than case " + std::to_string(first.number) + " of frame " +
                                 at->second.frame + " (line " + std::to_string(first.line) + ")";
        // Only the first difference is reported. Permanent against variable comes first because
        // kind and group count for variable cases only; two permanent cases may differ in
        // material.
        if (c.permanent != first.permanent)
          Fail(whose + " is " + (c.permanent ? "permanent" : "variable") + ", case " +
               std::to_string(first.number) + " of frame " + at->second.frame + " (line " +
               std::to_string(first.line) + ") " + (first.permanent ? "permanent" : "variable") +
               ": one action is permanent or variable");
        else if (!c.permanent && c.kind != first.kind)
          Fail(whose + " is of another kind (" + std::string(ActionKindName(c.kind)) + ")" +
               than + " (" + std::string(ActionKindName(first.kind)) +
               "): the cases of one action are of one kind");
        else if (!c.permanent && c.group != first.group)
          Fail(whose + " is in another group (" + (c.group.empty() ? "none" : c.group) + ")" +
               than + " (" + (first.group.empty() ? "none" : first.group) +
               "): the cases of one action are in one group");
      }
  }

  void Code(const std::vector<std::string_view>& w) {
    if (codeGiven_) return Twice("code", codeGiven_);
    // Noted before the line is checked: a code line with a fault still counts as given, so Finish
    // does not also call it missing, and a further code line is reported as the second.
    // rules_.codeLine, by contrast, waits for success.
    codeGiven_ = line_;
    if (!Arguments(w, 1, "code nbr8681` or `code en1990")) return;
    if (!DesignCodeFromName(w[1], rules_.code))
      return Fail("unknown code " + Quoted(w[1]) + " (the codes are nbr8681 and en1990)");
    rules_.codeLine = line_;
  }

  void States(const std::vector<std::string_view>& w) {
    if (statesGiven_) return Twice("states", statesGiven_);
    statesGiven_ = line_;
    if (w.size() < 2)
      return Fail("no state named: any of ultimate quasi-permanent frequent rare 6.10ab");
    // Collected apart and stored only when every word is good, so a faulty line leaves
    // rules_.states as it was. The order of the words is kept.
    std::vector<LimitState> states;
    for (std::size_t i = 1; i < w.size(); ++i) {
      const StateWord* found = nullptr;
      for (const auto& s : kStates)
        if (s.word == w[i]) found = &s;
      if (found == nullptr)
        return Fail("unknown state " + Quoted(w[i]) +
                    " (the states are ultimate quasi-permanent frequent rare, and 6.10ab for "
                    "en1990)");
      // Each new state is held against all earlier ones: `rare ultimate rare` fails at the third
      // word, and ultimate with 6.10ab fails whichever comes first.
      for (LimitState s : states) {
        if (s == found->state) return Fail("state " + Quoted(w[i]) + " named twice");
        bool ultimatePair =
            (s == LimitState::Ultimate && found->state == LimitState::Ultimate610ab) ||
            (s == LimitState::Ultimate610ab && found->state == LimitState::Ultimate);
        if (ultimatePair)
          return Fail("ultimate and 6.10ab together: 6.10ab takes the place of ultimate");
      }
      states.push_back(found->state);
    }
    rules_.states = states;
    rules_.statesLine = line_;
  }

  void Favourable(const std::vector<std::string_view>& w) {
    if (favourableLine_ != 0) return Twice("favourable", favourableLine_);
    // As with code, the first line counts even if its word is refused; the setting then keeps its
    // default.
    favourableLine_ = line_;
    if (!Arguments(w, 1, "favourable yes` or `favourable no")) return;
    if (w[1] != "yes" && w[1] != "no")
      return Fail("favourable " + Quoted(w[1]) + ": write yes or no");
    rules_.favourable = w[1] == "yes";
  }

  void Accompanying(const std::vector<std::string_view>& w) {
    if (accompanyingLine_ != 0) return Twice("accompanying", accompanyingLine_);
    accompanyingLine_ = line_;
    if (!Arguments(w, 1, "accompanying any` or `accompanying all")) return;
    if (w[1] != "any" && w[1] != "all")
      return Fail("accompanying " + Quoted(w[1]) +
                  ": write any (each accompanying action present or absent) or all (every "
                  "one present)");
    rules_.accompanyingAll = w[1] == "all";
  }

  void GroupingLine(const std::vector<std::string_view>& w) {
    if (rules_.groupingLine != 0) return Twice("grouping", rules_.groupingLine);
    // When the word count is wrong, Arguments has already reported it, so the unknown-name message
    // is kept for lines of exactly two words. groupingLine stays 0 after either fault, so a later
    // grouping line is still read.
    if (!Arguments(w, 1, "grouping building-type-2") || !GroupingFromName(w[1], rules_.grouping)) {
      if (w.size() == 2)
        Fail("unknown grouping " + Quoted(w[1]) +
             " (the groupings are building-type-2, building-type-1, large-bridge and separate)");
      return;
    }
    rules_.groupingLine = line_;
  }

  void Frame(const std::vector<std::string_view>& w) {
    // Set before the checks, so that a frame line with a fault does not also bring the message
    // that there is none.
    frameGiven_ = true;
    if (!Arguments(w, 1, "frame NAME")) return;
    if (rules_.frames.size() == kMaxFrames)
      return Fail("a third frame: the program combines 1 or 2 frames (frames on lines " +
                  std::to_string(rules_.frames[0].line) + " and " +
                  std::to_string(rules_.frames[1].line) + ")");
    std::string_view name = w[1];
    // The frame is kept whatever its name, so that its cases are read as its own.
    rules_.frames.push_back(FrameRule{std::string(name), line_, {}});
    if (name.size() > 64) return Fail("frame name of more than 64 characters");
    // These characters would make the name a path, a pattern or a name with an extension. The cast
    // matters where char is signed: the byte 0xC7 would be -57 there, and an accented letter would
    // count as a control character.
    for (char c : name)
      if (c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '.' ||
          static_cast<unsigned char>(c) < 32)
        return Fail("frame name " + Quoted(name) +
                    ": give the name alone, without extension, directory or wildcards (the "
                    "directory is --dir)");
  }

  // The words after the category: a named option (group=, action=) or a plain word.
  bool Option(std::string_view word, std::string_view prefix, std::string& value) {
    // The result says whether the word belongs to this option, not whether it was good. An empty
    // name or a second value is reported here and still returns true, so the caller does not
    // report the same word again; after `group=A group=B` the value stays A.
    if (word.substr(0, prefix.size()) != prefix) return false;
    if (word.size() == prefix.size())
      Fail(Quoted(word) + ": write the " + std::string(prefix.substr(0, prefix.size() - 1)) +
           " as " + std::string(prefix) + "NAME");
    else if (!value.empty())
      Fail(Quoted(word) + ": " + std::string(prefix) + " given twice");
    else
      value = std::string(word.substr(prefix.size()));
    return true;
  }

  void Case(const std::vector<std::string_view>& w) {
    if (rules_.frames.empty())
      return Fail("a case before any frame line: each case belongs to the frame above it");
    if (w.size() < 3)
      return Fail("too few words: write `case N G [MATERIAL|indirect] [action=NAME]` or "
                  "`case N Q KIND [group=NAME] [action=NAME]`");
    // Built apart and added to the frame only at the end. A fault that returns early leaves the
    // case out, whereas one found by Option is recorded and the case is still added.
    CaseRule c;
    c.line = line_;
    if (!ParseCaseNumber(w[1], c.number) || c.number < 1)
      return Fail("case " + Quoted(w[1]) + ": a load case is a number from 1 to 8");
    // Asked apart from the test above, so that 9 is told about the limit of the result file, while
    // 0 or a word is told what a case number looks like.
    if (c.number > kMaxLoadCases)
      return Fail("case " + std::to_string(c.number) +
                  ": more than 8 load cases in a frame (a result file holds 8)");
    // The cases are kept in the order of their lines, which need not be the order of their
    // numbers.
    FrameRule& frame = rules_.frames.back();
    for (const CaseRule& other : frame.cases)
      if (other.number == c.number)
        return Fail("case " + std::to_string(c.number) + " of frame " + frame.name +
                    " named twice (first on line " + std::to_string(other.line) + ")");
    const std::string number = std::to_string(c.number);
    // Words 0 to 2 are the verb, the number and the category; position 3 is where a material,
    // indirect or the kind may stand.
    std::size_t at = 3;
    if (w[2] == "G") {
      for (; at < w.size(); ++at) {
        const std::string_view word = w[at];
        // Tested before the other words, so that group= on a permanent case gets its own
        // explanation instead of passing for a misspelt material.
        if (word.substr(0, kGroupWord.size()) == kGroupWord)
          return Fail("a permanent action takes no kind or group: the actions of a group "
                      "exclude one another, and a permanent action is always there");
        if (Option(word, kActionWord, c.action)) continue;
        Material material{};
        // A material or indirect must follow G directly, and only one of them fits: `case 1 G
        // steel action=PP` passes, while `case 1 G action=PP steel` fails at its last word, and so
        // does `case 1 G steel indirect`.
        if (at != 3)
          return Fail(Quoted(word) + ": write `case " + number +
                      " G [MATERIAL|indirect] [action=NAME]`");
        if (word == "indirect") {
          c.indirect = true;
        } else if (MaterialFromName(word, material)) {
          c.material = material;
          // Remembered for Finish, which knows the code and the grouping.
          materials_.emplace_back(line_, std::string(word));
        } else {
          return Fail("case " + number + " G " + Quoted(word) +
                      ": after G the material (steel precast in-situ industrialised "
                      "industrialised-in-situ general) or indirect");
        }
      }
      // Tested after the loop, when both words have been seen.
      if (c.indirect && !c.action.empty())
        return Fail("case " + number + ": an indirect action is an action of its own (no "
                    "action=): each settlement or shrinkage is left out or counted on its own");
    } else if (w[2] == "Q") {
      c.permanent = false;
      if (w.size() < 4)
        return Fail("a variable action needs its kind: use use-commercial storage roof snow "
                    "wind temperature");
      if (!ActionKindFromName(w[3], c.kind))
        return Fail("unknown kind " + Quoted(w[3]) +
                    " (the kinds are use use-commercial storage roof snow wind temperature)");
      for (at = 4; at < w.size(); ++at) {
        const std::string_view word = w[at];
        // Group and action may come in either order. The second call is made only when the word is
        // not a group.
        if (Option(word, kGroupWord, c.group) || Option(word, kActionWord, c.action)) continue;
        // Tells a known word in the wrong place from an unknown one, for a more fitting message;
        // the material itself is not used.
        Material material{};
        if (word == "indirect" || MaterialFromName(word, material))
          return Fail(Quoted(word) + ": a material or indirect belongs to a permanent case "
                      "(case N G ...)");
        return Fail(Quoted(word) + ": write the group as group=NAME and the action as "
                    "action=NAME");
      }
    } else {
      return Fail("case " + number + " " + Quoted(w[2]) +
                  ": the category is G (permanent) or Q (variable)");
    }
    frame.cases.push_back(std::move(c));
  }

  void Set(const std::vector<std::string_view>& w) {
    FactorSetting s;
    s.line = line_;
    std::string what;
    // Gives the number of words the factor's name takes from position 1, or 0 with the reason in
    // what.
    int taken = ParseFactorName(w, 1, s.key, what);
    if (taken == 0) return Fail(what);
    const std::string name = FactorText(s.key);
    // The value stands right after the name and must be the last word: with a name of two words it
    // is w[3] and the line has four words.
    std::size_t at = 1 + static_cast<std::size_t>(taken);
    if (at >= w.size()) return Fail("set " + name + ": the value is missing");
    if (at + 1 < w.size()) return Fail("too many words after the value");
    if (!Decimal::Parse(w[at], s.value) || !FactorInRange(s.value))
      return Fail("set " + name + " " + Quoted(w[at]) +
                  ": a factor is a decimal number from 0 to 2, with a digit on each side of "
                  "the point (0.5, 1, 1.35)");
    // Compares the parsed keys, not the words as written. Whether any case takes the setting is
    // not asked here; CheckSettingsUsed does that once the cases are laid out.
    for (const FactorSetting& other : rules_.settings)
      if (other.key == s.key)
        return Fail(name + " set twice (first on line " + std::to_string(other.line) + ")");
    rules_.settings.push_back(s);
  }

  void Twice(std::string_view verb, int first) {
    Fail("a second " + std::string(verb) + " line (the first is line " + std::to_string(first) +
         ")");
  }

  FactorRules& rules_;
  std::vector<RulesError>& errors_;
  // The line being read, or the one a later check blames; Fail copies it into the fault, so it
  // must be set before Fail is called.
  int line_ = 0;
  // Line of the first statement of each sort, 0 while there is none. Lines count from 1, so 0 is
  // free for this.
  int codeGiven_ = 0, statesGiven_ = 0, favourableLine_ = 0, accompanyingLine_ = 0;
  bool frameGiven_ = false;
  std::vector<std::pair<int, std::string>> materials_;  // line and word of each material given
};

}  // namespace

std::string_view LimitStateName(LimitState state) { return Word(state).word; }
std::string_view LimitStateGroup(LimitState state) { return Word(state).group; }

std::string RulesError::Text() const {
  return line == 0 ? message : "line " + std::to_string(line) + ": " + message;
}

void SortRulesErrors(std::vector<RulesError>& errors) {
  std::stable_sort(errors.begin(), errors.end(), [](const RulesError& a, const RulesError& b) {
    return (a.line == 0 ? INT_MAX : a.line) < (b.line == 0 ? INT_MAX : b.line);
  });
}

// Joins the faults with a line break between them and none at the end; no faults give an empty
// text.
std::string RulesErrorsText(const std::vector<RulesError>& errors) {
  std::string text;
  for (const RulesError& e : errors) text += (text.empty() ? "" : "\n") + e.Text();
  return text;
}

bool ParseFactorRules(std::string_view text, FactorRules& rules,
                      std::vector<RulesError>& errors) {
  // Clears what an earlier call left. Stale faults would make Finish return false, as it judges by
  // the whole list.
  rules = FactorRules{};
  errors.clear();
  Parser parser(rules, errors);
  // Editors on some systems begin a UTF-8 text with a byte order mark.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  int line = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    // A last line without a line break is still read. After one that has it pos equals the size,
    // so no empty line is added.
    if (end == std::string_view::npos) end = text.size();
    std::string_view current = text.substr(pos, end - pos);
    pos = end + 1;
    // Blank lines count too, so the numbers in messages match those of an editor.
    ++line;
    auto words = SplitWords(current);
    if (!words.empty()) parser.Statement(words, line);
  }
  return parser.Finish();
}

}  // namespace vortan::companion
