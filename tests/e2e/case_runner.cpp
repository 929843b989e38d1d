/*
 * Turns the scenario directories under tests/e2e/cases into Scenario values, computes from them
 * the results a run should give, and holds the helpers that prepare work directories and judge
 * what a program left behind. LoadCase parses a case; BuildModel joins it with the forces that
 * ReadForcesCsv takes from the CSV files in a work directory, so those files must be in place
 * before it is called. Malformed cases and CSV files end in a std::runtime_error whose text names
 * the place. MakeResultFiles, DiffListing and DiffCombined instead return a message, and an empty
 * string means success. Snapshot and Changes find the paths a run touched, while the log and
 * listing readers pull out errors, screens and dates.
 */
#include "support/test_directory.h"
#include "e2e/case_runner.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace fs = std::filesystem;

namespace e2e {
namespace {

// Works byte by byte. The cast to unsigned char is needed because std::tolower is undefined for
// negative values, which bytes from 0x80 up become where char is signed.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  std::size_t a = s.find_first_not_of(" \t\r\n");
  // Text of blanks alone ends here; going on would call substr with npos as its start, which
  // throws std::out_of_range.
  if (a == std::string::npos) return {};
  std::size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

std::vector<std::string> Words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Reads a whole decimal int, sign allowed. std::stoi stops quietly at the first character it
// cannot use, so the count of used characters is compared with the length: "12x" uses 2 of 3 and
// is refused. Empty text and overflow make stoi throw, and they end in the same message.
int ToInt(const std::string& s, const std::string& where) {
  try {
    std::size_t used = 0;
    int v = std::stoi(s, &used);
    if (used == s.size()) return v;
  } catch (const std::exception&) {
  }
  throw std::runtime_error(where + ": not a number: " + s);
}

/// The text between the first and the last '|' of a line, with its escapes read: \xNN is
/// the byte NN (two hexadecimal digits), \\ a backslash.
std::string Quoted(const std::string& line, const std::string& where) {
  // Taking the outermost bars lets the text hold bars of its own: |a|b| gives a|b. Two bars side
  // by side give an empty text, while a line with a single bar is refused.
  std::size_t a = line.find('|'), b = line.rfind('|');
  if (a == std::string::npos || b == a) throw std::runtime_error(where + ": text must stand between | and |");
  const std::string raw = line.substr(a + 1, b - a - 1);
  std::string text;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\') {
      text += raw[i];
    } else if (i + 1 < raw.size() && raw[i + 1] == '\\') {
      text += '\\';
      ++i;
    } else if (i + 3 < raw.size() && raw[i + 1] == 'x' && std::isxdigit(static_cast<unsigned char>(raw[i + 2])) &&
               std::isxdigit(static_cast<unsigned char>(raw[i + 3]))) {
      // For \x1B the digits "1B" give byte 27. Adding 3 here and 1 in the loop header steps over
      // all four characters of the escape.
      text += static_cast<char>(std::stoi(raw.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      throw std::runtime_error(where + ": a backslash begins \\\\ or \\xNN");
    }
  }
  return text;
}

// For files a case cannot do without: the nullopt of ReadFileBytes becomes an exception that names
// the path.
std::string Read(const std::string& path) {
  auto bytes = ReadFileBytes(path);
  if (!bytes) throw std::runtime_error("cannot read " + path);
  return *bytes;
}

}  // namespace

std::string SourceDir() { return VORTAN_SOURCE_DIR; }
std::string CasesDir() { return SourceDir() + "/tests/e2e/cases"; }

// A directory counts as a case once it holds an entry named expect. The names are sorted because
// directory order is unspecified, and a cases directory that cannot be opened gives an empty list,
// since the error goes to ec.
std::vector<std::string> CaseNames() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(CasesDir(), ec))
    if (entry.is_directory() && fs::exists(entry.path() / "expect")) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The name typed for frame 1, cut to 12 characters, wherever that frame stands in the list; empty
// when the case has no frame 1.
std::string Scenario::BaseName() const {
  for (const Frame& f : frames)
    if (f.number == 1) return f.typed.substr(0, 12);
  return {};
}
// The cut comes after the extension is added, so a long base name loses part of it: PORT1 gives
// PORT1.CBN, but ABCDEFGHIJ gives ABCDEFGHIJ.C, and a base of 12 characters keeps no extension.
// CmbName makes no such cut.
std::string Scenario::CbnName() const { return (BaseName() + ".CBN").substr(0, 12); }
std::string Scenario::CmbName() const { return BaseName() + ".CMB"; }

// Returns the keys up to and including the line end after the last frame's name. The name must be
// followed directly by CR or LF, so with PORT1 typed last, "PORT10\r\nPORT1\r\nX" passes over the
// match at 0 and is cut after 15 bytes, just before X. Without frames or without such a match, all
// the keys are returned.
std::string Scenario::KeysBeforeChange() const {
  if (frames.empty()) return keys;
  const std::string& last = frames.back().typed;
  for (std::size_t at = keys.find(last); at != std::string::npos; at = keys.find(last, at + 1)) {
    std::size_t end = at + last.size();
    if (end >= keys.size() || (keys[end] != '\r' && keys[end] != '\n')) continue;
    // A CR LF pair stays together; cutting between the two would leave the LF at the head of the
    // keys that follow.
    if (keys[end] == '\r' && end + 1 < keys.size() && keys[end + 1] == '\n') ++end;
    return keys.substr(0, end + 1);
  }
  return keys;
}

// Drops whole lines that begin with #, line end included, and keeps the others byte for byte, CRs
// too. A # further along a line is an ordinary key. Since end is at least 1, each round shortens
// the text and the loop ends.
std::string KeysWithoutComments(std::string_view text) {
  std::string keys;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    const std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
    if (text[0] != '#') keys.append(text.substr(0, end));
    text.remove_prefix(end);
  }
  return keys;
}

// The files keys, rc and expect are required, and Read throws without them; CONFIG.KT is optional.
// In expect the first word of a line picks the field. Most branches also test the number of words,
// so a line with a word too many or too few falls through to the final else and is reported
// instead of being half read.
Scenario LoadCase(const std::string& name) {
  Scenario scenario;
  scenario.name = name;
  scenario.dir = CasesDir() + "/" + name;
  scenario.keys = KeysWithoutComments(Read(scenario.dir + "/keys"));
  scenario.rc = ToInt(Trim(Read(scenario.dir + "/rc")), name + "/rc");
  if (fs::exists(scenario.dir + "/CONFIG.KT")) scenario.configBytes = Read(scenario.dir + "/CONFIG.KT");
  std::istringstream expect(Read(scenario.dir + "/expect"));
  int number = 0;
  // Shared by the cbn and cmb lines. The prefix length is written for "prefix N" alone; the other
  // forms leave it as it was.
  auto output = [&](const std::vector<std::string>& w, const std::string& where, Scenario::Output& mode,
                    std::size_t& prefix) {
    if (w.size() < 2) throw std::runtime_error(where + ": none, full, combinations or prefix N");
    if (w[1] == "none") mode = Scenario::Output::None;
    else if (w[1] == "full") mode = Scenario::Output::Full;
    else if (w[1] == "combinations") mode = Scenario::Output::CombinationPart;
    else if (w[1] == "prefix" && w.size() == 3) {
      mode = Scenario::Output::Prefix;
      prefix = static_cast<std::size_t>(ToInt(w[2], where));
    } else {
      throw std::runtime_error(where + ": unknown output form " + w[1]);
    }
  };
  for (std::string line; std::getline(expect, line);) {
    // Blank and comment lines are counted too, so the number in a message is the line number an
    // editor shows.
    ++number;
    std::string where = name + "/expect:" + std::to_string(number);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string t = Trim(line);
    if (t.empty() || t[0] == '#') continue;
    auto w = Words(t);
    const std::string& d = w[0];
    // This form must be tested before the four-word one: "frame 1 |PORT1| 3" also has four words,
    // and that branch would take the bars into the name. Here the words are counted outside the
    // bars, so blanks within the name do no harm.
    if (d == "frame" && t.find('|') != std::string::npos) {
      // frame K |NAME| N: a name with blanks in it.
      auto head = Words(t.substr(0, t.find('|'))), tail = Words(t.substr(t.rfind('|') + 1));
      if (head.size() != 2 || tail.size() != 1) throw std::runtime_error(where + ": frame K |NAME| N");
      scenario.frames.push_back({ToInt(head[1], where), Quoted(line, where), ToInt(tail[0], where)});
    } else if (d == "frame" && w.size() == 4) {
      scenario.frames.push_back({ToInt(w[1], where), w[2], ToInt(w[3], where)});
    } else if (d == "title") {
      scenario.title = Quoted(line, where);
    } else if (d == "code") {
      scenario.code = Quoted(line, where);
    } else if (d == "id") {
      scenario.id = Quoted(line, where);
    } else if (d == "bars" && w.size() == 2) {
      scenario.bars = ToInt(w[1], where);
    } else if (d == "combinations" && w.size() == 2) {
      scenario.combinations = ToInt(w[1], where);
    } else if (d == "factors" && w.size() >= 3) {
      // The key is the pair of combination and frame: "factors 2 1 1.5 0.5" stores the texts 1.5
      // and 0.5 under {2, 1}. They stay text until BuildModel turns them into values. Three words
      // give an empty list, which fits a frame with no load cases, and a later line for the same
      // pair replaces the earlier one.
      scenario.factors[{ToInt(w[1], where), ToInt(w[2], where)}] = std::vector<std::string>(w.begin() + 3, w.end());
    } else if (d == "slot" && w.size() == 11) {
      std::string hex;
      // A slot line holds bar, combination and group in words 1 to 3, one byte in each of words 4
      // to 9, and a last text in word 10. The byte words are joined so that they are parsed as one
      // string and their total can be checked to be six.
      for (int i = 4; i < 10; ++i) hex += w[static_cast<std::size_t>(i)];
      auto bytes = ParseHexBytes(hex);
      if (!bytes || bytes->size() != 6) throw std::runtime_error(where + ": six hex bytes expected");
      scenario.slots.push_back({ToInt(w[1], where), ToInt(w[2], where), ToInt(w[3], where), Value::Given(*bytes, w[10])});
    } else if (d == "cbn") {
      output(w, where, scenario.cbn, scenario.cbnPrefix);
    } else if (d == "cmb") {
      output(w, where, scenario.cmb, scenario.cmbPrefix);
    } else if (d == "log") {
      scenario.logContains.push_back(Quoted(line, where));
    } else if (d == "log-absent") {
      scenario.logAbsent.push_back(Quoted(line, where));
    } else if (d == "log-error" && w.size() == 2) {
      scenario.logError = ToInt(w[1], where);
    } else if (d == "input-ends" && w.size() == 1) {
      scenario.inputEnds = true;
    } else if (d == "fsize" && w.size() == 2) {
      scenario.fileSizeLimit = static_cast<unsigned long long>(ToInt(w[1], where));
    } else if (d == "readonly" && w.size() == 2) {
      scenario.readOnly.push_back(w[1]);
    } else if (d == "directory" && w.size() == 2) {
      scenario.directories.push_back(w[1]);
    } else if (d == "config" && w.size() == 2 && (w[1] == "lf" || w[1] == "crlf")) {
      scenario.configLf = w[1] == "lf";
    } else if (d == "config" && w.size() == 2 && w[1] == "none") {
      scenario.configNone = true;
    } else if (d == "at-factor" && w.size() == 3 && (w[1] == "remove" || w[1] == "short")) {
      (w[1] == "remove" ? scenario.removedAtFactor : scenario.shortAtFactor).push_back(w[2]);
    } else if (d == "cancel" && w.size() == 2) {
      scenario.cancelAt = ToInt(w[1], where);
    } else if (d == "warning") {
      scenario.warnings.push_back(Quoted(line, where));
    } else if (d == "stderr") {
      scenario.stderrLines.push_back(Quoted(line, where));
    } else if (d == "older" && w.size() == 2) {
      scenario.older.push_back(w[1]);
    } else if (d == "check" && w.size() == 2) {
      scenario.checks.push_back(w[1]);
    } else {
      throw std::runtime_error(where + ": cannot read: " + line);
    }
  }
  return scenario;
}

// The result is indexed [bar][group][load case], each counted from 1, so entry 0 stands unused at
// the front. Rows may come in any order, and a later row for the same bar and load case overwrites
// the earlier one.
Forces ReadForcesCsv(const std::string& path) {
  Forces forces(1);
  std::istringstream in(Read(path));
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    std::string t = Trim(line);
    if (t.empty() || t.rfind("bar", 0) == 0) continue;  // blank lines and the header line
    std::vector<std::string> cells;
    std::stringstream row(t);
    for (std::string cell; std::getline(row, cell, ',');) cells.push_back(Trim(cell));
    std::string where = path + ":" + std::to_string(number);
    if (cells.size() != 8) throw std::runtime_error(where + ": 8 fields expected");
    int bar = ToInt(cells[0], where), lc = ToInt(cells[1], where);
    if (bar < 1 || lc < 1 || lc > 8) throw std::runtime_error(where + ": bar or load case out of range");
    // Grows the table just far enough to index by bar: a first row for bar 3 makes the size 4. It
    // never shrinks, so rows already read for higher bars remain.
    if (forces.size() <= static_cast<std::size_t>(bar)) forces.resize(static_cast<std::size_t>(bar) + 1);
    for (int g = 1; g <= kGroups; ++g) {
      // The first two cells are bar and load case, so group 1 stands in cells[2] and group g in
      // cells[g + 1].
      auto v = ParseExactDecimal(cells[static_cast<std::size_t>(g + 1)]);
      if (!v) throw std::runtime_error(where + ": force not a multiple of 2^-16: " + cells[static_cast<std::size_t>(g + 1)]);
      forces[static_cast<std::size_t>(bar)][static_cast<std::size_t>(g)][static_cast<std::size_t>(lc)] = *v;
    }
  }
  return forces;
}

namespace {

/// The CSV file of the result file the program finds for a frame typed as `typed`: TYPED.csv,
/// or TYPED.EXT.csv, whatever its case; empty when there is none.
std::string CsvOf(const std::string& workDir, const std::string& typed) {
  if (std::string csv = FindCaseBlind(workDir, typed + ".csv"); !csv.empty()) return csv;
  std::error_code ec;
  // The dot ends the typed name: PORT1 finds PORT1.F4F.csv but not PORT10.F4F.csv.
  const std::string stem = Lower(typed) + ".";
  for (const auto& entry : fs::directory_iterator(workDir, ec)) {
    const std::string name = entry.path().filename().string();
    if (Lower(entry.path().extension().string()) == ".csv" && Lower(name).rfind(stem, 0) == 0) return name;
  }
  return {};
}

}  // namespace

// Builds the expected model in three steps: counts and forces, then factors, then one slot for
// each bar, combination and group. A slot is either the value given by hand in the case or the sum
// of factor times force over all frames and load cases. What cannot be computed exactly throws, so
// a doubtful expectation is never returned.
RunModel BuildModel(const Scenario& scenario, const std::string& workDir) {
  RunModel m;
  m.projectTitle = scenario.title;
  m.projectCode = scenario.code;
  m.frameCode = scenario.id;
  m.fileCount = static_cast<int>(scenario.frames.size());
  m.combinations = scenario.combinations;
  m.bars = scenario.bars;
  // Resize gets no arguments, so the counts must stand in the model before it, and the factors and
  // slots are indexed after it.
  m.Resize();
  // Three entries let frame numbers 1 and 2 index directly; entry 0 stays unused. The range check
  // in the loop below guards this array.
  std::array<Forces, 3> forces;
  for (const auto& f : scenario.frames) {
    if (f.number < 1 || f.number > 2) throw std::runtime_error(scenario.name + ": frame number must be 1 or 2");
    m.loadCases[static_cast<std::size_t>(f.number)] = f.loadCases;
    std::string csv = CsvOf(workDir, f.typed);
    // A frame without a CSV file keeps an empty table, and its forces then count as 0 in the sums
    // below.
    if (!csv.empty()) forces[static_cast<std::size_t>(f.number)] = ReadForcesCsv(workDir + "/" + csv);
  }
  for (int c = 1; c <= m.combinations; ++c)
    for (const auto& f : scenario.frames) {
      auto it = scenario.factors.find({c, f.number});
      // Each pair of combination and frame needs a factors line with exactly one factor per load
      // case. This check also keeps the index l - 1 below within the list.
      if (it == scenario.factors.end() || static_cast<int>(it->second.size()) != f.loadCases)
        throw std::runtime_error(scenario.name + ": combination " + std::to_string(c) + " needs " +
                                 std::to_string(f.loadCases) + " factors for frame " + std::to_string(f.number));
      for (int l = 1; l <= f.loadCases; ++l) {
        const std::string& text = it->second[static_cast<std::size_t>(l - 1)];
        Value v;
        if (auto num = ParseExactDecimal(text)) v = Value::Exact(*num);
        else if (auto known = KnownInexactFactor(text)) v = *known;
        else throw std::runtime_error(scenario.name + ": factor " + text + " is neither exact nor a known inexact one");
        m.factors[static_cast<std::size_t>(c)][static_cast<std::size_t>(f.number)][static_cast<std::size_t>(l)] = v;
      }
    }
  // Exact sums: every product and partial sum is a multiple of 2^-16 below 2^24 in magnitude,
  // so it fits 40 bits and no truncation of the program's arithmetic can change it.
  constexpr std::int64_t kLimit = std::int64_t{1} << 40;
  for (int b = 1; b <= m.bars; ++b)
    for (int k = 1; k <= m.combinations; ++k)
      for (int g = 1; g <= kGroups; ++g) {
        auto given = std::find_if(scenario.slots.begin(), scenario.slots.end(), [&](const Scenario::Slot& s) {
          return s.bar == b && s.combination == k && s.group == g;
        });
        Value& slot = m.slots[static_cast<std::size_t>(b)][static_cast<std::size_t>(k)][static_cast<std::size_t>(g)];
        // A slot given by hand wins and its sum is not attempted. That is how a case can cover a
        // slot whose factors are inexact, which the sum below refuses.
        if (given != scenario.slots.end()) {
          slot = given->value;
          continue;
        }
        std::int64_t sum = 0;
        for (const auto& f : scenario.frames)
          for (int l = 1; l <= f.loadCases; ++l) {
            const Forces& fr = forces[static_cast<std::size_t>(f.number)];
            // A bar beyond the last one in the CSV file has force 0 instead of reading past the
            // table.
            std::int64_t force = static_cast<std::size_t>(b) < fr.size()
                                     ? fr[static_cast<std::size_t>(b)][static_cast<std::size_t>(g)][static_cast<std::size_t>(l)]
                                     : 0;
            const Value& factor = m.factors[static_cast<std::size_t>(k)][static_cast<std::size_t>(f.number)][static_cast<std::size_t>(l)];
            // Zero terms are skipped before the exactness test, so an inexact factor does no harm
            // where the force is 0.
            if (force == 0 || (factor.exact && factor.num == 0)) continue;
            if (!factor.exact)
              throw std::runtime_error(scenario.name + ": bar " + std::to_string(b) + " combination " + std::to_string(k) +
                                       " group " + std::to_string(g) + " uses an inexact factor: give the slot by hand");
            // Force and factor both count units of 2^-16, so their product counts units of 2^-32
            // and is divided by kOne to come back. With kOne at 65536, factor 1.5 is 98304 and
            // force 2 is 131072; the quotient is 196608, which is 3. The product is taken in 128
            // bits because it may not fit 64, and a remainder means the result would have to be
            // rounded.
            Int128 product = static_cast<Int128>(factor.num) * force;
            if (product % kOne != 0) throw std::runtime_error(scenario.name + ": a product is not a multiple of 2^-16");
            auto p = static_cast<std::int64_t>(product / kOne);
            sum += p;
            // The limit is tested after each term, not once at the end, because a partial sum may
            // pass it even when later terms bring the total back.
            if (p >= kLimit || p <= -kLimit || sum >= kLimit || sum <= -kLimit)
              throw std::runtime_error(scenario.name + ": values too large for exact arithmetic");
          }
        slot = Value::Exact(sum);
      }
  return m;
}

TempDir::TempDir(const std::string& tag)
    // The tag is cut so that the tree's paths stay short under a long TMPDIR.
    : path_(vortan::testing::MakeTestDirectory("vortan-e2e-" + tag.substr(0, 24))) {}

// HasFailure is asked at destruction, so it reports the failures recorded in the running test up
// to that moment; checks made after the object is gone are not seen.
TempDir::~TempDir() { vortan::testing::RemoveTestDirectory(path_, ::testing::Test::HasFailure()); }

/// The six bytes of a small integer.
std::string Real6OfInteger(long n) {
  std::string bytes(6, '\0');
  // Zero needs its own way out: an exponent byte of 0 is what marks zero in this format, while the
  // steps below would store 128 there.
  if (n == 0) return bytes;
  unsigned long m = static_cast<unsigned long>(n < 0 ? -n : n);
  int bits = 0;
  while ((m >> bits) != 0) ++bits;
  // Moves the highest set bit to bit 39, the top of the five significand bytes, so the magnitude
  // must stay below 2^40. For 10, bits is 4, the significand is A000000000 hex and the exponent
  // byte is 84 hex.
  const unsigned long long significand = static_cast<unsigned long long>(m) << (40 - bits);
  bytes[0] = static_cast<char>(128 + bits);
  for (int i = 1; i <= 5; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>((significand >> (8 * (i - 1))) & 0xFF);
  // The top significand bit is 1 for every number but zero, so it is not stored and its place
  // holds the sign. The significand bytes go lowest first: 10 becomes 84 00 00 00 00 20, and -10
  // becomes 84 00 00 00 00 A0.
  bytes[5] = static_cast<char>((bytes[5] & 0x7F) | (n < 0 ? 0x80 : 0));
  return bytes;
}

/// A result file of records 0 to bars: bar b, group g, load case l holds b + 10 g - l.
std::string ResultFile(int bars) {
  // The load case runs fastest, then the group, then the bar; a record is 6 * 8 * 6 = 288 bytes
  // and record 0 is all zeros. Bar 2, group 3, load case 1 holds 2 + 30 - 1 = 31. MakeResultFiles
  // calls a different overload, which takes the forces read from a CSV file.
  std::string bytes;
  for (int b = 0; b <= bars; ++b)
    for (int g = 1; g <= 6; ++g)
      for (int l = 1; l <= 8; ++l) bytes += b == 0 ? std::string(6, '\0') : Real6OfInteger(b + 10 * g - l);
  return bytes;
}

/// A marked frame data file.
std::string DataFile(int bars, int loadCases, const std::string& end) {
  std::string text = "KOLT3" + end + "PORTICO DE TESTE" + end + "PRJ01" + end + "PORT-A" + end + "8" +
                     end + std::to_string(bars) + end + std::to_string(loadCases) + end + "1" + end;
  for (int l = 1; l <= loadCases; ++l) text += "CARREGAMENTO " + std::to_string(l) + end;
  return text;
}

// The paths are relative to the examples directory, and CopyExample keeps them below its
// destination. The list is built once, so the reference stays valid for the whole run.
const std::vector<std::string>& ExampleFiles() {
  static const std::vector<std::string> files = {
      "CONFIG.KT",      "keys.txt",       "rules.txt",      "work/PORT1.DAT", "work/PORT1.F3F",
      "work/PORT1.csv", "work/PORT2.DAT", "work/PORT2.F3F", "work/PORT2.csv"};
  return files;
}

void CopyExample(const std::string& destination) {
  for (const std::string& file : ExampleFiles()) {
    const fs::path to = fs::path(destination) / file;
    fs::create_directories(to.parent_path());
    // Without copy options, copy_file throws when the target exists, so the destination must not
    // yet hold any of these files.
    fs::copy_file(fs::path(SourceDir()) / "examples" / file, to);
  }
}

// Creates home and work below root and names them in CONFIG.KT, one to a line in that order. The
// paths start with root as given, so a relative root makes relative entries.
void WriteConfig(const std::string& root, bool lfOnly) {
  fs::create_directories(root + "/home");
  fs::create_directories(root + "/work");
  std::string end = lfOnly ? "\n" : "\r\n";
  WriteFileBytes(root + "/CONFIG.KT", root + "/home" + end + root + "/work" + end);
}

// Returns the name as the directory spells it, or an empty string when nothing fits. The exact
// spelling is tried first, so it wins where two names differ in case alone.
std::string FindCaseBlind(const std::string& dir, const std::string& name) {
  std::error_code ec;
  if (fs::exists(fs::path(dir) / name, ec)) return name;
  for (const auto& entry : fs::directory_iterator(dir, ec))
    if (Lower(entry.path().filename().string()) == Lower(name)) return entry.path().filename().string();
  return {};
}

// Takes off .csv and adds .F3F when no extension is left: PORT1.csv gives PORT1.F3F, while
// PORT1.F4F.csv gives PORT1.F4F.
std::string ResultFileNameOf(const std::string& csvName) {
  const fs::path stem = fs::path(csvName).stem();
  return stem.has_extension() ? stem.string() : stem.string() + ".F3F";
}

// Runs vortan-records once for each CSV file in workDir, feeding it the CSV on standard input, and
// stops at the first failure with a message. Files made before that remain in place.
std::string MakeResultFiles(const std::string& workDir) {
  // The CSV names are gathered before the first run because each run adds files to this same
  // directory, and whether an open iterator sees them is unspecified. Sorting makes the order, and
  // so the first failure reported, the same every time.
  std::vector<fs::path> csvs;
  for (const auto& entry : fs::directory_iterator(workDir))
    if (Lower(entry.path().extension().string()) == ".csv") csvs.push_back(entry.path());
  std::sort(csvs.begin(), csvs.end());
  for (const auto& csv : csvs) {
    const std::string target = ResultFileNameOf(csv.filename().string());
    // vortan-records writes only names that end in .F3F: another name is made under
    // TARGET.F3F, then renamed.
    const bool renamed = Lower(fs::path(target).extension().string()) != ".f3f";
    const std::string f3f = renamed ? target + ".F3F" : target;
    BatchOptions run;
    run.program = VORTAN_RECORDS_PATH;
    run.args = {"make", f3f};
    run.workingDirectory = workDir;
    run.stdinBytes = Read(csv.string());
    BatchResult r = RunBatch(run);
    if (!r.started || r.timedOut || r.exitCode != 0)
      return "vortan-records make " + f3f + ": " + r.Describe() + "\n" + r.stderrBytes;
    // The expected bytes come from this code's own reading of the CSV file, so the tool's output
    // is compared with a second computation and not merely taken over.
    std::string expected = ResultFile(ReadForcesCsv(csv.string()));
    auto made = ReadFileBytes(workDir + "/" + f3f);
    if (!made) return "vortan-records make did not write " + f3f;
    if (*made != expected) {
      // Stops at the first unequal byte, or at the shorter length when one content is the
      // beginning of the other.
      std::size_t at = 0;
      while (at < made->size() && at < expected.size() && (*made)[at] == expected[at]) ++at;
      return "vortan-records make wrote " + f3f + " unlike its CSV: " + std::to_string(made->size()) +
             " bytes, expected " + std::to_string(expected.size()) + "; first difference at byte " + std::to_string(at);
    }
    // Stays clear when nothing is renamed, so the test of ec below then passes.
    std::error_code ec;
    if (renamed) fs::rename(workDir + "/" + f3f, workDir + "/" + target, ec);
    if (ec) return "cannot rename " + f3f + " to " + target + ": " + ec.message();
  }
  return {};
}

// Maps each path below root to its permissions, kind and content, such as "420:file abc" for a
// file of mode 0644, since the mode is written in decimal. Times are not recorded, so rewriting a
// file with the same bytes leaves no trace. A root that cannot be opened gives an empty tree.
Tree Snapshot(const fs::path& root) {
  Tree tree;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path& path = it->path();
    // symlink_status looks at the link itself, so a link is recorded with its target text. Pipes
    // and sockets are named without being read, for opening a pipe that has no writer would block.
    const fs::file_status status = fs::symlink_status(path, ec);
    std::string entry = std::to_string(static_cast<int>(status.permissions())) + ":";
    if (fs::is_directory(status))
      entry += "dir";
    else if (fs::is_symlink(status))
      entry += "link " + fs::read_symlink(path, ec).string();
    else if (fs::is_fifo(status) || fs::is_socket(status))
      entry += fs::is_fifo(status) ? "fifo" : "socket";
    else
      entry += "file " + ReadFileBytes(path.string()).value_or("<unreadable>");
    tree[path.lexically_relative(root).string()] = std::move(entry);
  }
  return tree;
}

// Returns the paths removed, altered or added. A renamed file appears under both its old and its
// new name.
std::set<std::string> Changes(const Tree& before, const Tree& after) {
  std::set<std::string> changed;
  for (const auto& [path, entry] : before) {
    auto it = after.find(path);
    if (it == after.end() || it->second != entry) changed.insert(path);
  }
  for (const auto& [path, entry] : after)
    if (!before.count(path)) changed.insert(path);
  return changed;
}

std::vector<std::string> ErrorNumbers(const std::string& log) {
  // Used with regex_match, so a line must be this message and nothing else. The number is kept as
  // text with its zeros: "Runtime error 002 at 0000:1A2B." gives "002".
  static const std::regex message("Runtime error ([0-9]{3}) at [0-9A-F]{4}:[0-9A-F]{4}\\.");
  std::vector<std::string> numbers;
  bool inScreen = false;
  std::size_t start = 0;
  for (std::size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = log.substr(start, end - start);
    std::smatch match;
    // Lines between the two markers are a picture of the screen; a message shown there is passed
    // over so that it does not count as one the log itself reports.
    if (line == "--- screen ---")
      inScreen = true;
    else if (line == "---")
      inScreen = false;
    else if (!inScreen && std::regex_match(line, match, message))
      numbers.push_back(match[1]);
  }
  return numbers;
}

// The cases are tried in order: an error outranks ended input, which outranks the list of written
// files. With none of them, nothing is expected on standard error.
std::string ExpectedClosingLine(const std::string& stderrBytes, std::optional<int> error, bool inputEnds,
                                std::vector<std::string> written) {
  if (error) {
    const std::string head = "vortan-comb: error " + std::to_string(*error) + ": ";
    const bool oneLine = stderrBytes.find('\n') + 1 == stderrBytes.size();
    // The wording after the error number is left open: one line with the right head is returned as
    // its own expectation and so compares equal. Anything else gets a text that differs from what
    // was printed, and the comparison fails.
    return stderrBytes.rfind(head, 0) == 0 && oneLine ? stderrBytes : head + "(meaning)\n";
  }
  if (inputEnds) return "vortan-comb: input ended at a question\n";
  if (written.empty()) return {};
  auto listing = [](const std::string& path) {
    const std::string name = fs::path(path).filename().string();
    const std::size_t dot = name.rfind('.');
    return dot != std::string::npos && Lower(name.substr(dot, 3)) == ".cm";
  };
  // Names whose extension begins with .cm, in either case, go first and the given order is
  // otherwise kept: A.CBN and A.CMB give "wrote A.CMB and A.CBN". Three names are joined as "a, b
  // and c".
  std::stable_partition(written.begin(), written.end(), listing);
  std::string line = "vortan-comb: wrote " + written[0];
  for (std::size_t i = 1; i < written.size(); ++i) line += (i + 1 == written.size() ? " and " : ", ") + written[i];
  return line + "\n";
}

/// The screens of a batch log, each as its rows.
std::vector<std::vector<std::string>> LoggedScreens(const std::string& log) {
  std::vector<std::vector<std::string>> screens;
  std::vector<std::string>* screen = nullptr;
  std::size_t start = 0;
  for (std::size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = log.substr(start, end - start);
    if (line == "--- screen ---") {
      screens.emplace_back();
      // Taken anew after each emplace_back, because growing the outer vector may move its elements
      // and leave an older pointer dangling.
      screen = &screens.back();
    } else if (line == "---") {
      screen = nullptr;
    } else if (screen != nullptr) {
      screen->push_back(line);
    }
  }
  return screens;
}

// Makes bytes visible in failure messages: byte 0x82 becomes \x82, and a backslash is doubled so
// that the result has one reading. Short forms such as \r and \e are not among the escapes Quoted
// reads, so the text cannot always be pasted into an expect file.
std::string Escaped(std::string_view bytes) {
  static const char* hex = "0123456789ABCDEF";
  std::string s;
  for (char ch : bytes) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\r': s += "\\r"; break;
      case '\n': s += "\\n"; break;
      case '\f': s += "\\f"; break;
      case '\b': s += "\\b"; break;
      case 0x1B: s += "\\e"; break;
      case '\\': s += "\\\\"; break;
      default:
        if (c < 32 || c >= 127) {
          s += "\\x";
          s += hex[c >> 4];
          s += hex[c & 15];
        } else {
          s += static_cast<char>(c);
        }
    }
  }
  return s;
}

// Reports the first differing line with up to two equal lines before it and one line after it from
// each side; equal texts give an empty string.
std::string DiffListing(const std::string& expected, const std::string& actual) {
  if (expected == actual) return {};
  auto split = [](const std::string& s) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (true) {
      std::size_t end = s.find("\r\n", pos);
      if (end == std::string::npos) {
        lines.push_back(s.substr(pos));
        break;
      }
      // The CR LF stays with its line, so a difference in line ends alone still shows. Text that
      // ends in CR LF yields one more, empty, piece, which the line totals include.
      lines.push_back(s.substr(pos, end - pos + 2));
      pos = end + 2;
    }
    return lines;
  };
  auto e = split(expected), a = split(actual);
  std::size_t i = 0;
  int page = 1;
  while (i < e.size() && i < a.size() && e[i] == a[i]) {
    // A form feed alone on its line starts a new page; those passed before the first difference
    // give its page number.
    if (e[i] == "\f\r\n") ++page;
    ++i;
  }
  std::ostringstream out;
  out << "listing differs: expected " << expected.size() << " bytes in " << e.size() << " lines, got "
      << actual.size() << " bytes in " << a.size() << " lines\n";
  out << "first difference at line " << i + 1 << " (page " << page << ")\n";
  for (std::size_t k = i >= 2 ? i - 2 : 0; k < i; ++k) out << "  same:     " << Escaped(e[k]) << "\n";
  out << "  expected: " << (i < e.size() ? Escaped(e[i]) : "<end of file>") << "\n";
  out << "  actual:   " << (i < a.size() ? Escaped(a[i]) : "<end of file>") << "\n";
  if (i + 1 < e.size()) out << "  expected next: " << Escaped(e[i + 1]) << "\n";
  if (i + 1 < a.size()) out << "  actual next:   " << Escaped(a[i + 1]) << "\n";
  return out.str();
}

std::string DiffCombined(const std::string& expected, const std::string& actual) {
  if (expected == actual) return {};
  std::ostringstream out;
  out << "combined result file differs: expected " << expected.size() << " bytes, got " << actual.size() << "\n";
  std::size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  // Within a record a group takes 300 bytes, 50 combinations of 6 bytes each. Offset 314 lies in
  // group 314 / 300 + 1 = 2, combination 14 / 6 + 1 = 3, and its slot begins at offset 312.
  std::size_t record = at / kCombinedRecordSize, within = at % kCombinedRecordSize;
  std::size_t slotStart = record * kCombinedRecordSize + within / 6 * 6;
  out << "first difference at byte " << at << ": record " << record << ", group " << within / 300 + 1
      << ", combination " << (within % 300) / 6 + 1 << "\n";
  auto slot = [&](const std::string& s) { return slotStart < s.size() ? HexBytes(s.substr(slotStart, 6)) : "<end>"; };
  out << "  expected: " << slot(expected) << "\n  actual:   " << slot(actual) << "\n";
  int more = 0;
  // Counts the slots that lie whole in both files; a difference in length shows in the sizes
  // above. Steps of 6 stay in line with the slots across records as long as kCombinedRecordSize is
  // a multiple of 6.
  for (std::size_t s = slotStart + 6; s + 6 <= std::min(expected.size(), actual.size()); s += 6)
    if (expected.compare(s, 6, actual, s, 6) != 0) ++more;
  out << "  further differing slots: " << more << "\n";
  return out.str();
}

// Finds the message anywhere in the text, unlike ErrorNumbers, which wants a line of its own. The
// last three digits of the number are used, padded with zeros: 5 looks for 005 and 1002 for 002.
// The number must not be negative.
bool HasRunTimeErrorMessage(std::string_view text, int number) {
  std::string digits = std::to_string(number % 1000);
  const std::string head = "Runtime error " + std::string(3 - digits.size(), '0') + digits + " at ";
  auto hex = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F'); };
  for (std::size_t at = text.find(head); at != std::string_view::npos; at = text.find(head, at + 1)) {
    std::string_view rest = text.substr(at + head.size());
    // An address such as 0000:1A2B and its full stop take 10 characters; this test keeps the fixed
    // indexes below within the text.
    if (rest.size() < 10) continue;
    bool ok = rest[4] == ':' && rest[9] == '.';
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 7, 8}) ok = ok && hex(rest[i]);
    if (ok) return true;
  }
  return false;
}

namespace {

/// The first date text at or after from that follows "DATA: ", as the project line of a page
/// header holds it (dd/mm/yy or dd/mm/yyy): its start and end, or npos twice when there is none.
std::pair<std::size_t, std::size_t> FindDate(const std::string& listing, std::size_t from) {
  static const std::string label = "DATA: ";
  // Tests the bounds before the characters, so a listing cut off inside a date is refused without
  // reading past its end.
  auto digits = [&](std::size_t at, std::size_t n) {
    if (at + n > listing.size()) return false;
    for (std::size_t i = 0; i < n; ++i)
      if (!std::isdigit(static_cast<unsigned char>(listing[at + i]))) return false;
    return true;
  };
  for (std::size_t at = listing.find(label, from); at != std::string::npos; at = listing.find(label, at + 1)) {
    std::size_t d = at + label.size();
    if (!(digits(d, 2) && d + 2 < listing.size() && listing[d + 2] == '/' && digits(d + 3, 2) &&
          d + 5 < listing.size() && listing[d + 5] == '/' && digits(d + 6, 2)))
      continue;
    // The two-digit form ends 8 characters after its start, and a third year digit is taken in
    // when there is one: 05/03/24 and 05/03/124 both pass, 05/03/2024 does not.
    std::size_t end = d + 8;
    if (digits(end, 1)) ++end;
    if (digits(end, 1)) continue;  // more than three digits of year: not a date text
    return {d, end};
  }
  return {std::string::npos, std::string::npos};
}

}  // namespace

std::string ListingDate(const std::string& listing) {
  auto [start, end] = FindDate(listing, 0);
  return start == std::string::npos ? std::string() : listing.substr(start, end - start);
}

// Replaces each date FindDate accepts and keeps the label and all other bytes. Dates of 8 and of 9
// characters become the same mark, so listings that differ in their dates alone compare equal.
std::string MaskDate(const std::string& listing) {
  std::string out;
  std::size_t pos = 0;
  while (true) {
    auto [start, end] = FindDate(listing, pos);
    if (start == std::string::npos) break;
    out.append(listing, pos, start - pos);
    out += "<DATE>";
    // Searching on from the end of the date just masked moves pos forward each round, so the loop
    // ends.
    pos = end;
  }
  out.append(listing, pos, std::string::npos);
  return out;
}

}  // namespace e2e
