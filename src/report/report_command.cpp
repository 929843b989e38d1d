/*
 * Turns combined result files into one PDF report: Run gathers every input into a Material, and
 * Lay sets it page by page through the section functions. The combined files are read by
 * records::WriteEnvelope, which calls Run's capture function once the subject is known and then
 * feeds the Collector it returns, so the subject's copy must be filled before the first state
 * arrives. Lay runs first with nothing drawn, to count the pages and weigh them, then once for
 * each part, where a part draws its own pages and lays out the rest without drawing. A layout may
 * therefore depend on nothing but the Material, and a section must move down the page in the same
 * way whether or not there is a cairo context. The Material is shared by the drawing threads and
 * not changed while they run; the parts are joined in order and the output is committed last.
 */
#include "report/report_command.h"

#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>
#include <tuple>

#include "formats/frame_data_head.h"
#include "records/envelope_command.h"
#include "records/envelope_report.h"
#include "factors/factor_rules.h"
#include "factors/factor_table.h"
#include "factors/factors_command.h"
#include "cli/input_file.h"
#include "formats/legend.h"
#include "records/legend_check.h"
#include "cli/output_file.h"
#include "platform/letter_case.h"
#include "report/pdf_join.h"
#include "report/report_pdf.h"
#include "report/report_texts.h"
#include "runtime/dos_names.h"
#include "runtime/io_result.h"
#include "runtime/number_text.h"
#include "runtime/text_file.h"

namespace vortan::report {

using namespace formats;
using namespace records;

namespace {

using cli::Arguments;
using cli::Context;
using cli::Failure;
using cli::UsageError;

// A full page is 2000 bars x 2 ends x 2 lines (maximum and minimum) x 3 forces = 24,000 points,
// the page timed below. At 240 points to a page of text it weighs 100 such pages when the report
// is divided.
constexpr int kChartBars = 2000;  // the most bars of one chart page
// A chart's path takes about as long to write as a page of the envelope's table for every
// 240 of its points (35 ms a chart page of 24,000 points against 0.33 ms a page of text).
constexpr double kChartPointsPerPage = 240;
// The pages are drawn in parts of about this many pages of text, side by side, at most
// kMostParts of them; the parts and so the PDF's bytes do not depend on the machine.
constexpr double kPartWork = 400;
// Every part lays out the whole report again and, past the first, has its own thread, faces and
// scratch file, so more parts cost more repeated layout and more memory.
constexpr std::size_t kMostParts = 6;
// The limit for the texts that are read whole into memory: the rules, the partial-factor table and
// the legends. The messages given to ReadAll in Run say 1 MiB in words, so they change with it.
constexpr std::size_t kLargestText = 1 << 20;

// Kept in step by hand with the option list in ReportCommand and with what Run reads. The units,
// forces and ends are not looked at in Run itself: it hands the arguments to ReadForceOptions.
const char kUsage[] =
    "usage: vortan-report NAME.CBN [B.CBN ...] [--legend FILE ...] [--rules RULES [--dir DIR]]\n"
    "                     [--frames A[,B]] [--units FORCE,LENGTH] [--forces internal|end]\n"
    "                     [--ends on-bar|on-joint] [--bar-groups FILE] [--lang pt|en]\n"
    "                     --output REPORT.pdf\n";
const char kDescription[] =
    "Writes a design report of the combined result files as one PDF (A4 portrait): the\n"
    "title page, the basis of design, the load cases, the combinations with their formulas\n"
    "and factors, the envelope of each limit state (the values of vortan-records envelope)\n"
    "with a chart per force, and the combinations that govern. The listing beside each file\n"
    "(NAME.CMB) gives the combinations' count and factors, the legends their groups and\n"
    "formulas, and the frames' data files (beside the combined file; named by the legend's\n"
    "first line or --frames) the project's title and the load cases' names. With --rules\n"
    "(the frames' files in --dir DIR), the rules file and the extremes the combined files\n"
    "miss against the code's exact envelope. The report's date is today's, or that of\n"
    "SOURCE_DATE_EPOCH where it is set.\n";

/// A file read, for the title page.
struct FileRead {
  std::string name;
  std::uint64_t size = 0;
  std::time_t modified = 0;
};

// name is what the title page prints and path is where the file is looked up; they can differ in
// letter case after CaseBlindPath. A file that stat refuses is no failure here: it keeps size 0
// and time 0, printed as 1970-01-01 00:00:00 UTC.
FileRead Stat(const std::string& name, const std::string& path) {
  FileRead f;
  f.name = name;
  struct stat st{};
  if (stat(path.c_str(), &st) == 0) {
    f.size = static_cast<std::uint64_t>(st.st_size);
    f.modified = st.st_mtime;
  }
  return f;
}

/// Stat of a file as it is open: the one that was read, even if another has taken its name
/// since.
FileRead Looked(const std::string& name, int fd) {
  FileRead f;
  f.name = name;
  struct stat st{};
  // The descriptor has to be open still, so callers ask for this while their InputFile is in
  // scope. As in Stat, a refusal leaves size and time at 0.
  if (fstat(fd, &st) == 0) {
    f.size = static_cast<std::uint64_t>(st.st_size);
    f.modified = st.st_mtime;
  }
  return f;
}

// gmtime_r rather than local time, so that the text does not change with the machine's time zone.
// A format's result must fit in 63 characters, as strftime leaves the buffer's contents
// unspecified when it does not; the longest used here, "2024-01-02 03:04:05 UTC", has 23.
std::string Utc(std::time_t t, const char* format) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[64];
  std::strftime(text, sizeof text, format, &tm);
  return text;
}

/// "1,536" of 1536.
std::string Grouped(std::uint64_t n) {
  std::string digits = std::to_string(n);
  // From the right, so that a comma put in does not shift the places still to come: 1234567 has 7
  // digits, gets a comma at 4 ("1234,567"), then at 1 ("1,234,567"). at is signed because it falls
  // below zero, and stopping at 0 keeps "123" from becoming ",123".
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
    digits.insert(static_cast<std::size_t>(at), ",");
  return digits;
}

std::string ValueText(const real6& x) {
  char text[kMaxReal6TextLength];
  return std::string(text, Real6ToChars(x, 4, text));
}

/// A factor as text with a decimal point: "1" is "1.0"; other texts as they are.
std::string WithPoint(std::string text) {
  // Whole numbers are the texts made of digits alone: "1.35" holds a point and "-1" a sign, so
  // both stay as they are, and so does an empty text, which would otherwise become ".0".
  const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  return digits ? text + ".0" : text;
}

/// A number of a chart's axis with the decimals its step needs, and a decimal point.
std::string AxisText(double v, double step) {
  // Decimals are added until the step times that power of ten is whole within 1e-6, six at most. A
  // step of 0.25 gives 2.5 at one decimal and 25 at two, so two are used; a step of 20 is whole at
  // once and prints "20.0".
  int decimals = 1;
  while (decimals < 6 && std::fabs(step * std::pow(10.0, decimals) -
                                   std::round(step * std::pow(10.0, decimals))) > 1e-6)
    ++decimals;
  char text[64];
  // Axis values come from adding the step again and again, which can leave a tiny remainder where
  // zero should be. What is below a billionth of the step prints as zero, so that the axis does
  // not read "-0.0".
  std::snprintf(text, sizeof text, "%.*f", decimals, std::fabs(v) < step * 1e-9 ? 0.0 : v);
  return text;
}

/// One frame: its name and what its data file gives.
struct FrameInfo {
  std::string name;
  bool found = false;
  FrameDataHead head;
};

/// The envelope as it is fed: every state's sets of bars, each bar's envelope kept for the
/// tables and charts laid out once everything is in.
class Collector : public EnvelopeForm {
 public:
  // One set of bars within one state. envelopes[j] belongs to bars->bars[j], which the tables and
  // charts rely on; extremes is filled in by EndBars, after the last bar. bars points into the
  // subject's copy, so that copy must outlive the set and its barSets must not be resized.
  struct Set {
    const EnvelopeBars* bars;
    std::vector<BarEnvelope> envelopes;
    StructureEnvelope extremes;
  };
  struct State {
    const EnvelopeState* state;
    std::vector<Set> sets;
  };
  /// subject: the copy of the envelope's subject that the states and sets fed are taken from,
  /// by their order.
  explicit Collector(const EnvelopeSubject& subject) : subject_(subject) {}
  void BeginState(const EnvelopeState&) override {
    // The argument is passed over in favour of the copy's state of the same position: with two
    // states already held, this is subject_.states[2]. The form must therefore be fed the states
    // in the subject's order. subject_ is a reference and is still empty when the Collector is
    // made; the capture function fills it before anything is fed.
    states.push_back({&subject_.states[states.size()], {}});
  }
  void BeginBars(const EnvelopeBars&) override {
    // The count of sets begins again with each state, so every state walks barSets from its first
    // entry.
    const EnvelopeBars& bars = subject_.barSets[states.back().sets.size()];
    states.back().sets.push_back({&bars, {}, {}});
    states.back().sets.back().envelopes.reserve(bars.bars.size());
  }
  // The bar's number is not kept: its place in envelopes stands for it, which holds as long as the
  // bars come in the order of the set's list.
  void Bar(int, const BarEnvelope& envelope) override {
    states.back().sets.back().envelopes.push_back(envelope);
  }
  void EndBars(const StructureEnvelope& extremes) override {
    states.back().sets.back().extremes = extremes;
  }
  void EndState() override {}
  void Finish() override {}
  std::vector<State> states;

 private:
  const EnvelopeSubject& subject_;
};

/// What the report is made of.
struct Material {
  // Null until the capture function has run. It points to a local of Run, as envelope does, so a
  // Material is not to be used after Run ends.
  const EnvelopeSubject* subject = nullptr;
  // With --rules: the rules file as given, and the comparison of the combined files'
  // envelope with the code's (the rows of the envelope's --compare as CSV, and its summary).
  std::string rulesName, rulesText;
  /// The factors the rules' cases take, each with its value and the table line it comes from.
  struct FactorSource {
    std::string factor, value, source;
  };
  std::vector<FactorSource> factorSources;
  // The fields of one CSV row each, header left out. Governing reads them by position and needs
  // twelve.
  std::vector<std::vector<std::string>> gaps;
  std::string gapSummary;
  const Collector* envelope = nullptr;
  std::vector<FrameInfo> frames;
  std::vector<FileRead> files;
  /// Per combined file, (combination, frame, load case) -> the listing's factor text.
  std::vector<std::map<std::tuple<int, int, int>, std::string>> factors;
  std::vector<bool> listed;
  std::string title, date, creation;
  // Set before WriteEnvelope is called, since the capture function already takes the missing title
  // and the word for permanent loads from it.
  const Texts* t = nullptr;
  /// (frame, case) of every load case, in the program's order.
  std::vector<std::pair<int, int>> cases;
  std::map<std::pair<int, int>, std::string> categories;
};

// The case's name from the frame's data file, turned from code page 437 into UTF-8 for the PDF, or
// an empty text when the frame was not found or has no name for it. frame and number both count
// from 1. A frame of 0 wraps round to a huge index and fails the bound check, but number has its
// upper end checked alone, so it must be at least 1.
std::string CaseName(const Material& m, int frame, int number) {
  const auto f = static_cast<std::size_t>(frame - 1);
  if (f < m.frames.size() && m.frames[f].found &&
      number <= static_cast<int>(m.frames[f].head.loadCaseNames.size()))
    return Cp437ToUtf8(m.frames[f].head.loadCaseNames[static_cast<std::size_t>(number - 1)]);
  return {};
}

/// The terms of a combination's formula, in the order of their load cases; none without a
/// legend (a legend's formulas are read when it is checked, so they read here too).
std::vector<FormulaTerm> TermsOf(const EnvelopeCombination& c) {
  std::vector<FormulaTerm> terms;
  if (c.entry == nullptr) return terms;
  // The map, keyed by (frame, load case), is what puts the terms in order, whatever order the
  // formula writes them in. The formula is read afresh at each call, so callers get terms of their
  // own.
  std::map<std::pair<int, int>, FormulaTerm> read;
  std::string why;
  if (!ReadFormula(c.entry->formula, read, why)) return terms;
  for (auto& entry : read) terms.push_back(std::move(entry.second));
  return terms;
}

// ---- the sections ----------------------------------------------------------------------

void TitlePage(Pages& p, const Material& m) {
  const Texts& t = *m.t;
  p.SetSection(t.reportTitle);
  p.NewPage();
  p.Gap(40);
  p.Heading(t.reportTitle, 20, 0);
  p.Paragraph(t.subject, 11);
  p.Gap(12);
  p.Heading(m.title, 15, 0);
  std::string code;
  std::string frames;
  // The project code comes from the first frame found that has one, and later frames do not
  // replace it. A frame whose data file was not found is still named, without the brackets that
  // give its code and number of bars.
  for (const FrameInfo& f : m.frames) {
    if (f.found && code.empty()) code = Cp437ToUtf8(f.head.projectCode);
    frames += (frames.empty() ? "" : ", ") + f.name +
              (f.found ? " (" + Cp437ToUtf8(f.head.frameCode) + ", " +
                             std::to_string(f.head.barCount) + " " + t.chartBars + ")"
                       : std::string());
  }
  p.Paragraph(std::string(t.projectCode) + ": " + (code.empty() ? "-" : code), 10);
  p.Paragraph(std::string(t.frames) + ": " + (frames.empty() ? "-" : frames), 10);
  p.Paragraph(std::string(t.date) + ": " + m.date, 10);
  p.Paragraph(std::string(t.version) + ": vortan-report " +
                  std::string(cli::CompanionVersion()),
              10);
  p.Gap(6);
  p.Heading(t.filesRead, 11, 40);
  Table files(p, {{t.file, 300, Font::Mono}, {t.bytes, 70, Font::Mono, true},
                  {t.modified, 140, Font::Mono}}, 8);
  // In the order the files were noted in Run: the rules and the factor table if used, each
  // combined file followed by its listing, the legends, the bar groups, then the frames' data
  // files.
  for (const FileRead& f : m.files)
    files.Row({f.name, Grouped(f.size), Utc(f.modified, "%Y-%m-%d %H:%M:%S UTC")});
  files.End();
  p.Ensure(150);
  p.Gap(10);
  p.Heading(t.engineer, 11, 120);
  for (const char* field : {t.engineerName, t.registration, t.signature}) {
    p.Gap(26);
    p.type().Show(p.left(), p.y, std::string(field) + ":", Font::Sans, 10);
    // There is no context while pages are being counted. The rule is then not drawn, but the gap
    // and the label above are still laid out, so both passes come to the same height.
    if (cairo_t* cr = p.type().context()) {
      cairo_set_line_width(cr, 0.5);
      cairo_move_to(cr, p.left() + 120, p.y + 1);
      cairo_line_to(cr, p.right(), p.y + 1);
      cairo_stroke(cr);
    }
  }
}

/// The sketch of positive N, V and M on a bar from end 1 to end 2.
void ConventionSketch(Pages& p) {
  const double h = 80;
  p.Ensure(h + 10);
  cairo_t* cr = p.type().context();
  const double x1 = p.left() + 90, x2 = p.left() + 330, y = p.y + 40;
  if (cr != nullptr) {
    cairo_set_line_width(cr, 2);
    cairo_move_to(cr, x1, y);
    cairo_line_to(cr, x2, y);
    cairo_stroke(cr);
    cairo_set_line_width(cr, 0.8);
    // A shaft from a to b, with two strokes of length 6 back from b at 0.4 radians (about 23
    // degrees) to either side of it. The path is stroked here, so each call leaves none behind for
    // the next to join on to.
    auto arrow = [&](double ax, double ay, double bx, double by) {
      cairo_move_to(cr, ax, ay);
      cairo_line_to(cr, bx, by);
      const double a = std::atan2(by - ay, bx - ax);
      cairo_move_to(cr, bx, by);
      cairo_line_to(cr, bx - 6 * std::cos(a - 0.4), by - 6 * std::sin(a - 0.4));
      cairo_move_to(cr, bx, by);
      cairo_line_to(cr, bx - 6 * std::cos(a + 0.4), by - 6 * std::sin(a + 0.4));
      cairo_stroke(cr);
    };
    // N: tension pulls each end away from the bar.
    arrow(x1, y, x1 - 40, y);
    arrow(x2, y, x2 + 40, y);
    // V: up on the end-1 side's face at end 2... the part before a section pushed up.
    arrow(x1, y + 25, x1, y - 2);
    arrow(x2, y - 25, x2, y + 2);
    // M: sagging, clockwise at end 1 and counter-clockwise at end 2 (as seen on the page,
    // y of the bar upwards), each arc ending in its arrow's head.
    const double r = 18;
    // Cairo's angles grow from the x axis towards positive y, which is down on the page. The arc
    // thus runs from 108 degrees (lower left) round the left side to 252 (upper left), clockwise
    // as seen.
    cairo_arc(cr, x1, y, r, M_PI * 0.6, M_PI * 1.4);
    cairo_stroke(cr);
    const double a1 = M_PI * 1.4, a2 = -M_PI * 0.4;
    // The head is put on by a short arrow that begins 4 units back along the tangent and ends
    // where the arc ends. For growing angles the way back is (sin a, -cos a); at end 2 the arc is
    // drawn with falling angles, so the signs are the other way round there.
    arrow(x1 + r * std::cos(a1) + 4 * std::sin(a1), y + r * std::sin(a1) - 4 * std::cos(a1),
          x1 + r * std::cos(a1), y + r * std::sin(a1));
    cairo_arc_negative(cr, x2, y, r, M_PI * 0.4, a2);
    cairo_stroke(cr);
    arrow(x2 + r * std::cos(a2) - 4 * std::sin(a2), y + r * std::sin(a2) + 4 * std::cos(a2),
          x2 + r * std::cos(a2), y + r * std::sin(a2));
    // the axes x and y of the bar
    arrow(x2 + 60, y + 30, x2 + 90, y + 30);
    arrow(x2 + 60, y + 30, x2 + 60, y);
  }
  Typesetter& ty = p.type();
  ty.Show(x1 - 5, y + 16, "1", Font::Sans, 8);
  ty.Show(x2 - 1, y + 16, "2", Font::Sans, 8);
  ty.Show(x1 - 52, y - 4, "N", Font::SansBold, 8);
  ty.Show(x2 + 44, y - 4, "N", Font::SansBold, 8);
  ty.Show(x1 + 4, y + 30, "V", Font::SansBold, 8);
  ty.Show(x2 + 4, y - 26, "V", Font::SansBold, 8);
  ty.Show(x1 - 30, y - 18, "M", Font::SansBold, 8);
  ty.Show(x2 + 22, y - 18, "M", Font::SansBold, 8);
  ty.Show(x2 + 93, y + 33, "x", Font::Sans, 8);
  ty.Show(x2 + 57, y - 4, "y", Font::Sans, 8);
  // Outside the test for a context, so that the counting pass leaves the same room for the sketch
  // as the drawing passes.
  p.y += h;
}

void Basis(Pages& p, const Material& m) {
  const Texts& t = *m.t;
  const EnvelopeSubject& s = *m.subject;
  p.SetSection(std::string("2 ") + t.basis);
  p.NewPage();
  p.Heading(std::string("2 ") + t.basis, 14);
  p.Heading(std::string("2.1 ") + t.code, 11);
  if (m.rulesName.empty()) {
    p.Paragraph(t.noRules);
  } else {
    // The statements that choose the code, its grouping, states and factors, then the whole
    // file as it is.
    p.Paragraph(std::string(t.rulesFile) + ": " + m.rulesName);
    Table chosen(p, {{t.statement, 510, Font::Mono}}, 8);
    // A view into the Material's text that TakeLine shortens line by line; the text itself stays
    // whole for the full listing further down.
    std::string_view rest = m.rulesText;
    while (!rest.empty()) {
      std::string line(TakeLine(rest));
      // Without a '#' this is npos and substr keeps the whole line. With one, the comment goes,
      // and then the blanks before it, so "code X  # note" is shown as "code X".
      const std::size_t hash = line.find('#');
      std::string bare = line.substr(0, hash);
      while (!bare.empty() && bare.back() == ' ') bare.pop_back();
      // The blank in each word keeps "set " from matching a longer word that begins with the same
      // letters. A statement has to start in the first column to be picked, and no line can match
      // two of the words, so none is shown twice.
      for (const char* word : {"code ", "grouping ", "states ", "set ", "favourable ", "accompanying "})
        if (bare.rfind(word, 0) == 0) chosen.Row({bare});
    }
    chosen.End();
    if (!m.factorSources.empty()) {
      Table sources(p, {{t.factorName, 110, Font::Mono}, {t.value, 40, Font::Mono, true},
                        {t.source, 360, Font::Sans}}, 7.5);
      for (const Material::FactorSource& f : m.factorSources)
        sources.Row({f.factor, WithPoint(f.value), f.source});
      sources.End();
    }
    p.Paragraph(t.rulesSource, 8.5);
    // Line for line, its blanks kept; a line wider than the page goes on on the next.
    Table file(p, {{m.rulesName, 510, Font::Mono}}, 7);
    // How many characters of the monospaced face fit across the table's 510 points. If a digit is
    // 4.2 wide, 510 / 4.2 = 121.4 gives 121.
    const auto across = static_cast<std::size_t>(510 / p.type().Width("0", Font::Mono, 7));
    rest = m.rulesText;
    while (!rest.empty()) {
      const std::string line(TakeLine(rest));
      // The test for at == 0 gives an empty line its row, so the blank lines of the rules file
      // stay. With 121 characters across, a line of 250 takes three rows, from 0, 121 and 242.
      for (std::size_t at = 0; at == 0 || at < line.size(); at += across) {
        // The row is placed before its text is shown, because placing it may begin a new page; the
        // baseline is then worked out from the top it returns.
        const double top = file.Place(1);
        p.type().Show(p.left(), top + file.LineHeight() - file.Descent(),
                      line.substr(at, across), Font::Mono, 7);
      }
    }
    file.End();
  }
  p.Heading(std::string("2.2 ") + t.limitStates, 11);
  p.Paragraph(s.legend ? t.statesFromLegend : t.statesUntold);
  Table states(p, {{t.group, 120, Font::Sans}, {t.combinations, 390, Font::Mono}}, 8.5);
  for (const EnvelopeState& state : s.states) {
    std::string members;
    for (int c : state.members)
      members += (members.empty() ? "" : " ") + s.combinations[static_cast<std::size_t>(c)].label;
    states.Row({state.name.empty() ? t.allCombinations : state.name, members});
  }
  states.End();
  if (s.legend) {
    // Every factor of the formulas, with the load cases it applies to.
    std::map<std::string, std::set<std::string>> used;
    // Grouped by the factor's text as the formula writes it, not by its value, so "1.4" and "1.40"
    // would be two rows. A set holds the cases, so a case used with the same factor in many
    // combinations is listed once.
    for (const EnvelopeCombination& c : s.combinations)
      for (const FormulaTerm& term : TermsOf(c))
        used[term.written].insert(std::to_string(term.frame) + "." +
                                  std::to_string(term.loadCase));
    p.Heading(std::string("2.3 ") + t.factors, 11);
    p.Paragraph(std::string("(") + t.factorsFromLegend + ")", 8.5);
    Table factors(p, {{t.value, 80, Font::Mono, true}, {t.loadCases, 430, Font::Mono}}, 8.5);
    for (const auto& [factor, cases] : used) {
      std::string list;
      for (const std::string& c : cases) list += (list.empty() ? "" : " ") + c;
      factors.Row({WithPoint(factor), list});
    }
    factors.End();
  }
  p.Heading(std::string("2.4 ") + t.convention, 11, 120);
  p.Paragraph(s.forces == ForceMode::Internal ? t.conventionText : t.conventionEnd);
  if (s.forces == ForceMode::Internal && s.ends == EndsMode::OnJoint)
    p.Paragraph(t.conventionEndsOnJoint);
  // The sketch shows the signs of internal forces, so it is left out for end forces, where the
  // paragraph above is another one too.
  if (s.forces == ForceMode::Internal) ConventionSketch(p);
  p.Paragraph(t.geometry);
  p.Heading(std::string("2.5 ") + t.units, 11);
  p.Paragraph(s.forceUnit.empty() ? std::string(t.noUnits)
                                  : "N, V [" + s.forceUnit + "]; M [" + s.forceUnit + "." +
                                        s.lengthUnit + "]");
}

void LoadCases(Pages& p, const Material& m) {
  const Texts& t = *m.t;
  p.SetSection(std::string("3 ") + t.loadCases);
  p.Heading(std::string("3 ") + t.loadCases, 14);
  // With no frames named the loop still runs once, for frame 1, so that the cases known from the
  // listings or formulas get a table; info is then null and the cases go by number.
  for (std::size_t f = 0; f < std::max<std::size_t>(m.frames.size(), 1); ++f) {
    const int frame = static_cast<int>(f) + 1;
    const FrameInfo* info = f < m.frames.size() ? &m.frames[f] : nullptr;
    p.Heading(std::string(t.frame) + " " + std::to_string(frame) +
                  (info != nullptr ? ": " + info->name : std::string()),
              10.5);
    if (info == nullptr || !info->found) p.Paragraph(std::string("(") + t.namedByNumber + ")", 8.5);
    Table table(p, {{t.number, 50, Font::Mono, true}, {t.name, 250, Font::Mono},
                    {t.category, 160, Font::Sans}}, 8.5);
    for (const auto& [fr, number] : m.cases) {
      if (fr != frame) continue;
      const auto cat = m.categories.find({fr, number});
      const std::string name = CaseName(m, fr, number);
      // The category is that of the case's terms in the legend. A case without one is marked as
      // not combined when there is a legend to say so, and with "-" when there is none and nothing
      // can be told.
      table.Row({std::to_string(fr) + "." + std::to_string(number), name.empty() ? "-" : name,
                 cat != m.categories.end() ? cat->second
                 : m.subject->legend          ? std::string(t.notCombined)
                                              : std::string("-")});
    }
    table.End();
  }
}

void Combinations(Pages& p, const Material& m) {
  const Texts& t = *m.t;
  const EnvelopeSubject& s = *m.subject;
  p.SetSection(std::string("4 ") + t.combinations);
  p.NewPage();
  p.Heading(std::string("4 ") + t.combinations, 14);
  if (!s.legend) p.Paragraph(t.noLegend);
  {
    Table table(p, {{t.combination, 70, Font::Mono, true}, {t.group, 70, Font::Mono},
                    {t.formula, 370, Font::Mono}}, 8);
    for (const EnvelopeCombination& c : s.combinations)
      table.Row({c.label, c.entry != nullptr ? c.entry->group : "",
                 c.entry != nullptr ? c.entry->formula : ""});
    table.End();
  }
  // The factor grid: combinations down, load cases across, in pieces of columns that fit.
  p.Heading(std::string("4.1 ") + t.factorGrid, 11);
  constexpr double kLabel = 62, kCell = 74;
  // On a width of 510, (510 - 62) / 74 = 6.05 gives 6 load cases to a grid. At least one is taken,
  // since a step of 0 would keep the loop below from ending. With 14 cases the grids hold 0-5,
  // 6-11 and 12-13.
  const std::size_t across =
      std::max<std::size_t>(1, static_cast<std::size_t>((p.right() - p.left() - kLabel) / kCell));
  for (std::size_t from = 0; from < m.cases.size(); from += across) {
    const std::size_t to = std::min(m.cases.size(), from + across);
    std::vector<Column> columns = {{t.combination, kLabel, Font::Mono, true}};
    for (std::size_t k = from; k < to; ++k) {
      const auto [frame, number] = m.cases[k];
      columns.push_back({std::to_string(frame) + "." + std::to_string(number) + "\n" +
                             CaseName(m, frame, number),
                         kCell, Font::Mono, true});
    }
    Table grid(p, columns, 7.5);
    // Combinations run on through all the files, while a listing's factors are keyed by the number
    // within its own file. file and first follow that boundary and start again for each grid, as
    // each grid goes through all the combinations.
    std::size_t file = 0;
    int first = 0;  // the index of the file's first combination
    for (std::size_t c = 0; c < s.combinations.size(); ++c) {
      while (static_cast<int>(c) >= first + s.combinationCounts[file]) first += s.combinationCounts[file++];
      // With files of 10 and 5 combinations, index 10 moves first to 10 and file to 1, so k is 1.
      // The step to the next file is a loop so that a file with no combinations is passed over.
      const int k = static_cast<int>(c) - first + 1;
      std::vector<std::string> row = {s.combinations[c].label};
      for (std::size_t col = from; col < to; ++col) {
        const auto [frame, number] = m.cases[col];
        const auto& factors = m.factors[file];
        const auto it = factors.find({k, frame, number});
        // An empty cell means that the listing has no factor for this case, or that there was no
        // listing: such a file has an empty map in m.factors, which keeps the maps in step with
        // the files.
        row.push_back(it != factors.end() ? it->second : "");
      }
      grid.Row(row);
    }
    grid.End();
  }
}

/// A chart of one force over bars [from, to) of a set: max and min at each end as two lines.
void Chart(Pages& p, const Material& m, const Collector::Set& set, std::size_t from,
           std::size_t to, int force, double top, double height) {
  const EnvelopeSubject& s = *m.subject;
  Typesetter& ty = p.type();
  // The margins round the plot: 48 at the left for the axis values, 14 above for the force's name,
  // 24 below for the bar numbers and the axis title.
  const double boxL = p.left() + 48, boxR = p.right() - 6, boxT = top + 14,
               boxB = top + height - 24;
  const std::size_t points = 2 * (to - from);
  // Two lines of that many points: a chart of 2000 bars counts as 8000 / 240 = 33.3 pages of text.
  // The counting pass's sums are what the report is divided by.
  p.AddWork(static_cast<double>(2 * points) / kChartPointsPerPage);
  std::vector<double> maxima(points), minima(points);
  // Both start at zero, so the zero line is inside the plot even when every value has the same
  // sign.
  double lo = 0, hi = 0;
  for (std::size_t j = from; j < to; ++j)
    for (int end = 0; end < kEnvelopeEnds; ++end) {
      const auto& e = set.envelopes[j].extreme[end][force];
      // Two points to a bar, end 1 then end 2: the fourth bar's end 2 is point 7. The labels
      // further down undo this with i / 2 and i % 2.
      const std::size_t i = 2 * (j - from) + static_cast<std::size_t>(end);
      maxima[i] = Real6ToDouble(e[0].forces[static_cast<std::size_t>(force)]);
      minima[i] = Real6ToDouble(e[1].forces[static_cast<std::size_t>(force)]);
      lo = std::min(lo, minima[i]);
      hi = std::max(hi, maxima[i]);
    }
  // As lo is at most 0 and hi at least 0, this happens when all the values are zero. A height of 1
  // keeps the logarithm and the divisions below defined.
  if (hi - lo <= 0) hi = lo + 1;
  // The step is the first of 1, 2, 2.5, 5 or 10 times a power of ten that is not below a fifth of
  // the range. From -30 to 100, raw is 26 and the magnitude 10: 25 is too small and 50 is taken.
  // The limits then move outwards to whole steps, -50 and 100.
  const double raw = (hi - lo) / 5;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  double step = magnitude;
  for (double k : {1.0, 2.0, 2.5, 5.0, 10.0})
    if (k * magnitude >= raw) {
      step = k * magnitude;
      break;
    }
  lo = std::floor(lo / step) * step;
  hi = std::ceil(hi / step) * step;
  auto X = [&](std::size_t i) {
    const double span = static_cast<double>(to - from);
    // Each bar has a slot of equal width with its ends at 0.15 and 0.85 of it, so the two ends
    // stay apart from each other and from the next bar. Point 3 of ten bars, the second bar's end
    // 2, lies at 1.85 / 10 of the width.
    const double bar = static_cast<double>(i / 2) + (i % 2 == 0 ? 0.15 : 0.85);
    return boxL + (boxR - boxL) * bar / span;
  };
  // Turned over because y grows down the page: lo falls on the bottom of the box and hi on its
  // top.
  auto Y = [&](double v) { return boxB - (boxB - boxT) * (v - lo) / (hi - lo); };
  ty.Show(p.left(), top + 8, s.ForceLabel(force), Font::SansBold, 8);
  ty.Show(boxR - ty.Width(m.t->bar, Font::Sans, 7), boxB + 20, m.t->bar, Font::Sans, 7);
  // The allowance of a billionth of a step keeps the top value from being lost when the repeated
  // additions end slightly above hi.
  for (double v = lo; v <= hi + step * 1e-9; v += step) {
    const std::string text = AxisText(v, step);
    ty.Show(boxL - 3 - ty.Width(text, Font::Mono, 6.5), Y(v) + 2.2, text, Font::Mono, 6.5);
  }
  const std::size_t bars = to - from;
  // Rounded up so that ten bar numbers at most stand on the axis: 2000 bars give one in 200, 25
  // bars one in 3 (nine numbers), and up to ten bars are all numbered.
  const std::size_t every = std::max<std::size_t>(1, (bars + 9) / 10);
  for (std::size_t j = 0; j < bars; j += every) {
    const std::string text = std::to_string(set.bars->bars[from + j]);
    const double x = (X(2 * j) + X(2 * j + 1)) / 2;
    ty.Show(x - ty.Width(text, Font::Mono, 6.5) / 2, boxB + 9, text, Font::Mono, 6.5);
  }
  cairo_t* cr = ty.context();
  // The text gathered so far is drawn in black before the colours change.
  ty.Flush();
  if (cr != nullptr) {
    cairo_set_line_width(cr, 0.2);
    cairo_set_source_rgb(cr, 0.75, 0.75, 0.75);
    // The lines at lo and hi are left out, as the box drawn next has its edges there.
    for (double v = lo + step; v < hi - step * 1e-9; v += step) {
      cairo_move_to(cr, boxL, Y(v));
      cairo_line_to(cr, boxR, Y(v));
    }
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 0.6);
    cairo_rectangle(cr, boxL, boxT, boxR - boxL, boxB - boxT);
    cairo_stroke(cr);
    cairo_set_line_width(cr, 0.4);
    cairo_move_to(cr, boxL, Y(0));
    cairo_line_to(cr, boxR, Y(0));
    cairo_stroke(cr);
    // One path per series.
    cairo_set_line_width(cr, 0.7);
    const std::vector<double>* series[2] = {&maxima, &minima};
    for (int k = 0; k < 2; ++k) {
      if (k == 0) cairo_set_source_rgb(cr, 0.0, 0.2, 0.8);
      else cairo_set_source_rgb(cr, 0.8, 0.1, 0.1);
      for (std::size_t i = 0; i < points; ++i) {
        if (i == 0) cairo_move_to(cr, X(i), Y((*series[k])[i]));
        else cairo_line_to(cr, X(i), Y((*series[k])[i]));
      }
      cairo_stroke(cr);
    }
    // Back to black before more text is shown, since the labels would otherwise come out in the
    // last line's colour.
    cairo_set_source_rgb(cr, 0, 0, 0);
  }
  ty.Show(boxL + 4, boxT + 8, m.t->max, Font::Sans, 6.5);
  ty.Show(boxL + 4 + ty.Width(m.t->max, Font::Sans, 6.5) + 6, boxT + 8, m.t->min, Font::Sans,
          6.5);
  // As above, the text held is drawn before the key's colours are set.
  ty.Flush();
  if (cr != nullptr) {
    const double lx = boxL + 4 + ty.Width(m.t->max, Font::Sans, 6.5) + 1;
    cairo_set_line_width(cr, 1.2);
    cairo_set_source_rgb(cr, 0.0, 0.2, 0.8);
    cairo_move_to(cr, boxL + 4, boxT + 10);
    cairo_line_to(cr, lx, boxT + 10);
    cairo_stroke(cr);
    // The key's lines lie under the two words: lx ends 1 past the first word and 5 more make the 6
    // points left between the words, so this is where the second word starts. A change to one gap
    // needs the same change in the other.
    const double mx = lx + 5;
    cairo_set_source_rgb(cr, 0.8, 0.1, 0.1);
    cairo_move_to(cr, mx, boxT + 10);
    cairo_line_to(cr, mx + ty.Width(m.t->min, Font::Sans, 6.5), boxT + 10);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
  }
  // The five largest maxima and five smallest minima, named by their combinations.
  for (int kind = 0; kind < 2; ++kind) {
    const std::vector<double>& v = kind == 0 ? maxima : minima;
    std::vector<std::size_t> order(points);
    for (std::size_t i = 0; i < points; ++i) order[i] = i;
    // The first five of the order a stable sort would give: equal values by position.
    const std::size_t labelled = std::min<std::size_t>(5, points);
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(labelled),
                      order.end(), [&](std::size_t a, std::size_t b) {
                        // Unequal values are compared by size, and equal ones by position.
                        // partial_sort keeps no order among equals by itself, and without the
                        // second rule which points are labelled could change with the library.
                        if (v[a] != v[b]) return kind == 0 ? v[a] > v[b] : v[a] < v[b];
                        return a < b;
                      });
    for (std::size_t n = 0; n < labelled; ++n) {
      const std::size_t i = order[n];
      // The kind, 0 for maxima and 1 for minima, is also the last index of the envelope's
      // extremes, so the label is that of the combination that gave the plotted value.
      const auto& e = set.envelopes[from + i / 2].extreme[i % 2][force][kind];
      const std::string label = s.Combination(e.combination).label;
      const double x = X(i), y = Y(v[i]);
      if (cr != nullptr) {
        cairo_arc(cr, x, y, 1.2, 0, 2 * M_PI);
        cairo_fill(cr);
      }
      const double w = ty.Width(label, Font::Mono, 5.5);
      // To the right of the point, or to its left where it would pass the box's edge; above it for
      // a maximum and below for a minimum, away from the line.
      ty.Show(x + 2 + w > boxR ? x - 2 - w : x + 2, kind == 0 ? y - 2 : y + 7, label,
              Font::Mono, 5.5);
    }
  }
}

void Envelopes(Pages& p, const Material& m) {
  const Texts& t = *m.t;
  const EnvelopeSubject& s = *m.subject;
  // Counts on through states and sets together: two states with three bar groups give 5.1 to 5.6.
  // The chapter's own heading goes with the first.
  int section = 0;
  for (const Collector::State& state : m.envelope->states) {
    for (const Collector::Set& set : state.sets) {
      ++section;
      std::string name = std::string(t.envelopeOf) + " - " +
                         (state.state->name.empty() ? t.allCombinations : state.state->name);
      if (!set.bars->name.empty()) name += " - " + std::string(t.barGroup) + " " + set.bars->name;
      const std::string heading = "5." + std::to_string(section) + " " + name;
      p.SetSection("5 " + name);
      p.NewPage();
      if (section == 1) p.Heading(std::string("5 ") + t.envelopes, 14);
      p.Heading(heading, 11);
      // One line of the monospaced face per force, its fields in columns of characters: one
      // string each in the PDF, and no wrapping to measure.
      std::size_t label = 6, force = 5;
      for (const EnvelopeCombination& c : s.combinations) label = std::max(label, c.label.size());
      for (int f = 0; f < kEnvelopeForces; ++f) force = std::max(force, s.ForceLabel(f).size());
      // In characters, with the space between columns included. The fields of varying length, the
      // force's name and the combination's label, are measured over the whole report first,
      // because a field that is too long is not cut and would push the rest of its line out of
      // place.
      const std::size_t widths[] = {7, 5, force + 2, 14, label + 2, 14, label + 2};
      const double cw = p.type().Width("0", Font::Mono, 8);
      auto w = [&](int i) { return static_cast<double>(widths[i]) * cw; };
      Table table(p, {{t.bar, w(0), Font::Mono, true}, {t.end, w(1), Font::Mono, true},
                      {t.force, w(2), Font::Mono}, {t.max, w(3), Font::Mono, true},
                      {t.comb, w(4), Font::Mono}, {t.min, w(5), Font::Mono, true},
                      {t.comb, w(6), Font::Mono}}, 8);
      // Ends the text one character before the column does and adds a space: "12" in a column of 7
      // is four blanks, the number and one blank.
      auto right = [](std::string& line, const std::string& text, std::size_t width) {
        if (text.size() + 1 < width) line.append(width - 1 - text.size(), ' ');
        line += text;
        line += ' ';
      };
      auto left = [](std::string& line, const std::string& text, std::size_t width) {
        line += text;
        if (text.size() < width) line.append(width - text.size(), ' ');
      };
      std::string line;
      for (std::size_t j = 0; j < set.envelopes.size(); ++j) {
        const BarEnvelope& e = set.envelopes[j];
        for (int end = 0; end < kEnvelopeEnds; ++end) {
          // Called before the test below, since it is what moves down the page and on to a new
          // one; without it the counting pass would find too few pages. Asking for all the forces'
          // lines at once keeps one end of a bar together.
          const double top = table.Place(kEnvelopeForces);
          if (p.type().context() == nullptr) continue;  // counting pages only
          for (int f = 0; f < kEnvelopeForces; ++f) {
            const auto& hi = e.extreme[end][f][0];
            const auto& low = e.extreme[end][f][1];
            line.clear();
            // The bar and the end stand on the first of the end's lines; the others have blanks of
            // the same width, so that the columns stay in line.
            right(line, f == 0 ? std::to_string(set.bars->bars[j]) : std::string(), widths[0]);
            right(line, f == 0 ? std::to_string(end + 1) : std::string(), widths[1]);
            left(line, s.ForceLabel(f), widths[2]);
            right(line, ValueText(hi.forces[static_cast<std::size_t>(f)]), widths[3]);
            left(line, s.Combination(hi.combination).label, widths[4]);
            right(line, ValueText(low.forces[static_cast<std::size_t>(f)]), widths[5]);
            left(line, s.Combination(low.combination).label, widths[6]);
            while (!line.empty() && line.back() == ' ') line.pop_back();
            p.type().Show(p.left(), top + (f + 1) * table.LineHeight() - table.Descent(), line,
                          Font::Mono, 8);
          }
        }
      }
      table.End();
      p.Heading(std::string(t.extremesOf) + " " +
                    (set.bars->name.empty() ? std::string(t.wholeStructure)
                                            : "- " + std::string(t.barGroup) + " " + set.bars->name),
                10);
      Table extremes(p, {{t.force, 60, Font::Mono}, {"", 40, Font::Mono},
                         {t.value, 90, Font::Mono, true}, {t.bar, 50, Font::Mono, true},
                         {t.end, 40, Font::Mono, true}, {t.comb, 80, Font::Mono}}, 8);
      for (int f = 0; f < kEnvelopeForces; ++f)
        for (int kind = 0; kind < kEnvelopeKinds; ++kind) {
          const StructureExtreme& x = set.extremes.Get(f, kind);
          // A bar of 0 means that no extreme was recorded for this force and kind, so there is no
          // row to give.
          if (x.bar == 0) continue;
          extremes.Row({s.ForceLabel(f), kind == 0 ? t.max : t.min,
                        ValueText(x.extreme.forces[static_cast<std::size_t>(f)]),
                        std::to_string(x.bar), std::to_string(x.end),
                        s.Combination(x.extreme.combination).label});
        }
      extremes.End();
      // The charts: pages of at most kChartBars bars, the three forces on each.
      for (std::size_t from = 0; from < set.envelopes.size(); from += kChartBars) {
        // 4500 bars give three pages, of 2000, 2000 and 500. As from is below the number of
        // envelopes, to - 1 is a valid index even on the last page.
        const std::size_t to = std::min(set.envelopes.size(), from + kChartBars);
        p.NewPage();
        p.Heading(std::string(t.chart) + " - " + name + " - " + t.chartBars + " " +
                      std::to_string(set.bars->bars[from]) + " - " +
                      std::to_string(set.bars->bars[to - 1]),
                  10, 0);
        // What is left under the heading is shared equally by the forces. Chart draws at the place
        // it is given and does not move p.y, which is why it is set to the bottom afterwards.
        const double height = (p.bottom() - p.y) / kEnvelopeForces;
        const double top = p.y;
        for (int f = 0; f < kEnvelopeForces; ++f)
          Chart(p, m, set, from, to, f, top + f * height, height);
        p.y = p.bottom();
      }
    }
  }
}

void Governing(Pages& p, const Material& m) {
  const Texts& t = *m.t;
  const EnvelopeSubject& s = *m.subject;
  // Two ways of counting meet here: a state's members are indices from 0, while an Extreme gives
  // its combination from 1, with 0 for none. Hence the 1 taken off for counts and not for member.
  std::vector<std::uint64_t> counts(s.combinations.size());
  std::vector<bool> member(s.combinations.size());
  for (const EnvelopeState& state : s.states)
    for (int c : state.members) member[static_cast<std::size_t>(c)] = true;
  for (const Collector::State& state : m.envelope->states)
    for (const Collector::Set& set : state.sets)
      for (const BarEnvelope& e : set.envelopes)
        for (const auto& end : e.extreme)
          for (const auto& force : end)
            for (const Extreme& x : force)
              if (x.combination > 0) ++counts[static_cast<std::size_t>(x.combination - 1)];
  p.SetSection(std::string("6 ") + t.governing);
  p.NewPage();
  p.Heading(std::string("6 ") + t.governing, 14);
  Table table(p, {{t.combination, 70, Font::Mono, true}, {t.group, 70, Font::Mono},
                  {t.formula, 290, Font::Mono}, {t.extremes, 80, Font::Mono, true}}, 8);
  std::vector<std::size_t> none;
  for (std::size_t c = 0; c < s.combinations.size(); ++c) {
    // A combination that belongs to no state had no chance to govern, so it goes in neither table.
    // The others go in the first when an extreme names them and are kept for the second when none
    // does.
    if (!member[c]) continue;
    if (counts[c] == 0) {
      none.push_back(c);
      continue;
    }
    const EnvelopeCombination& k = s.combinations[c];
    table.Row({k.label, k.entry != nullptr ? k.entry->group : "",
               k.entry != nullptr ? k.entry->formula : "", Grouped(counts[c])});
  }
  table.End();
  p.Heading(t.governNone, 11);
  if (none.empty()) p.Paragraph(t.everyGoverns);
  Table rest(p, {{t.combination, 70, Font::Mono, true}, {t.group, 70, Font::Mono},
                 {t.formula, 370, Font::Mono}}, 8);
  for (std::size_t c : none) {
    const EnvelopeCombination& k = s.combinations[c];
    rest.Row({k.label, k.entry != nullptr ? k.entry->group : "",
              k.entry != nullptr ? k.entry->formula : ""});
  }
  rest.End();
  // The comparison exists when --rules was given, and rulesName is empty otherwise.
  if (m.rulesName.empty()) return;
  p.Heading(std::string("6.1 ") + t.againstCode, 11);
  p.Paragraph(m.gapSummary);
  Table gaps(p, {{t.group, 50, Font::Mono}, {t.bar, 30, Font::Mono, true},
                 {t.end, 25, Font::Mono, true}, {t.force, 25, Font::Mono}, {"", 25, Font::Mono},
                 {t.filesValue, 65, Font::Mono, true}, {t.codeValue, 65, Font::Mono, true},
                 {t.gap, 55, Font::Mono, true}, {t.lacks, 170, Font::Mono}}, 7);
  // The twelve fields are tied to the column order of the comparison's CSV, so a change there has
  // to be followed here. Three cells join two fields on two lines: 5 with 6, 7 with 8, and 10 with
  // 11; field 9 goes last. A shorter row is passed over rather than read past its end.
  for (const std::vector<std::string>& g : m.gaps)
    if (g.size() >= 12)
      gaps.Row({g[0], g[1], g[2], g[3], g[4], g[5] + "\n(" + g[6] + ")", g[7] + "\n(" + g[8] + ")",
                g[10] + "\n" + g[11] + "%", g[9]});
  gaps.End();
}

// One whole layout of the report, with its number of pages as the result. total is what the pages
// print as their number in all, and is 0 in the counting pass, where it is not known yet; it must
// not alter how the pages fall. Calls may run at once on the same Material if each has its own
// Typesetter and Sheets. work, when given, takes the weight of each page for PartsOf.
int Lay(Typesetter& type, pdf::Sheets& sheets, const Material& m, int total,
        std::vector<double>* work = nullptr) {
  Pages p(type, sheets, m.title, m.date, m.t->page, m.t->of, total);
  TitlePage(p, m);
  Basis(p, m);
  LoadCases(p, m);
  Combinations(p, m);
  Envelopes(p, m);
  Governing(p, m);
  p.Finish();
  if (work != nullptr) *work = p.work();
  return p.count();
}

// ---- reading -----------------------------------------------------------------------------

std::vector<std::string> Values(const Arguments& args, std::string_view name) {
  std::vector<std::string> values;
  for (const auto& [option, value] : args.options)
    if (option == name) values.push_back(value);
  return values;
}

/// The frames a legend's first line names: "frames PORT1 PORT2; combined file ...".
std::vector<std::string> FramesNamed(const Legend& legend) {
  std::vector<std::string> names;
  const std::string& line = legend.firstComment;
  if (line.rfind("frames ", 0) != 0) return names;
  std::string_view rest = std::string_view(line).substr(7);
  // Without a ';' find gives npos and the rest of the line is taken. From "PORT1 PORT2; combined
  // file" the part before the ';' is left, and the loop below makes two names of it.
  rest = rest.substr(0, rest.find(';'));
  std::size_t at = 0;
  while (at < rest.size()) {
    while (at < rest.size() && rest[at] == ' ') ++at;
    std::size_t stop = rest.find(' ', at);
    if (stop == std::string_view::npos) stop = rest.size();
    // Blanks at the end leave stop equal to at, and then no empty name is added.
    if (stop > at) names.emplace_back(rest.substr(at, stop - at));
    at = stop;
  }
  return names;
}

std::string DirectoryOf(const std::string& path) {
  // "runs/A.CBN" gives "runs" and a bare "A.CBN" gives ".". For "/A.CBN" the result is empty,
  // which ReadFrame's added slash turns back into the root directory.
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Reads the titles and counts of one frame's data file. None of its failures stops the report:
// each is a warning, and the frame comes back with its name and found still false, so its cases go
// by number.
FrameInfo ReadFrame(const std::string& name, const std::string& dir, Material& m, Context& ctx) {
  FrameInfo f;
  f.name = name;
  const std::string path = CaseBlindPath(dir + "/" + name + ".DAT");
  struct stat st{};
  // Anything but a regular file, such as a directory of that name, is treated as no file and is
  // not opened.
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    ctx.Warn("no frame data file " + name + ".DAT; its load cases are named by number", dir);
    return f;
  }
  TextFile file;
  // The text file routines report errors through IoResult, not through what they return. It is
  // cleared first so that an error left by earlier work is not taken for this file's.
  IoResult = 0;
  OpenHostTextForReading(file, path);
  if (TakeIoResult() != 0) {
    ctx.Warn("cannot read the frame data file; its load cases are named by number", path);
    return f;
  }
  cli::NoteInput(path, path);
  ReadFrameDataTitles(file, f.head);
  ReadFrameDataCounts(file, f.head, 8);
  // Taken after both reads and before the file is closed, so that it speaks of the reading. What
  // closing leaves is taken and dropped, so that it does not turn up in a later check.
  const int error = TakeIoResult();
  CloseText(file);
  TakeIoResult();
  if (error != 0) {
    ctx.Warn("cannot read the frame data file (error " + std::to_string(error) +
                 "); its load cases are named by number",
             path);
    // A failed read may have filled in some of the head. Run goes through loadCaseCount without
    // looking at found, so what was half read must not stay.
    f.head = FrameDataHead{};
    return f;
  }
  f.found = true;
  m.files.push_back(Stat(path, path));
  return f;
}

/// The categories of the load cases from the legend's formulas: a term's "(kind)", or
/// permanent for a term without one.
void CategoriesOf(const EnvelopeSubject& s, Material& m) {
  // emplace keeps what is there, so the first formula that has the case decides its category.
  // Without a legend there are no terms and the map stays empty. It needs m.t to be set.
  for (const EnvelopeCombination& c : s.combinations)
    for (const FormulaTerm& term : TermsOf(c))
      m.categories.emplace(std::make_pair(term.frame, term.loadCase),
                           term.kind.empty() ? std::string(m.t->permanent) : term.kind);
}

/// The factors the rules' cases take (every gamma, psi and xi of their kinds, materials and
/// choices), each with the value and source of its line in the partial-factor table, or of
/// the rules' own `set` line.
std::vector<Material::FactorSource> FactorSourcesOf(const std::string& rulesText,
                                                    const std::string& tableText) {
  using namespace factors;
  std::vector<Material::FactorSource> found;
  FactorRules rules;
  std::vector<RulesError> errors;
  // Rules that do not parse give an empty list, and the basis of design then has no table of
  // factors.
  if (!ParseFactorRules(rulesText, rules, errors)) return found;
  std::vector<std::string> used;
  // The keys must be spelt as FactorText spells them, as the table's lines are matched by text.
  // Each is kept once, however many cases take it.
  auto use = [&](const std::string& key) {
    if (std::find(used.begin(), used.end(), key) == used.end()) used.push_back(key);
  };
  const bool separate = rules.code == DesignCode::Nbr8681 && rules.grouping == Grouping::Separate;
  for (const FrameRule& frame : rules.frames)
    for (const CaseRule& c : frame.cases) {
      if (c.permanent && c.indirect) {
        use("gamma G-indirect");
        if (rules.favourable) use("gamma G-indirect-fav");
      } else if (c.permanent) {
        use(separate ? "gamma G-" + std::string(MaterialName(c.material)) : "gamma G");
        if (rules.favourable) use("gamma G-fav");
      } else {
        const std::string kind(ActionKindName(c.kind));
        use("gamma Q");
        // Both the general factor and the one for this kind are asked for. A key that no line of
        // the table has leaves no trace in the result, so asking for too many does no harm.
        use("gamma Q-" + kind);
        for (const char* psi : {"psi0 ", "psi1 ", "psi2 "}) use(psi + kind);
      }
    }
  if (rules.code == DesignCode::En1990) use("xi");
  const std::string code(DesignCodeName(rules.code));
  // A line of the table belongs to the code alone or to the code with one grouping, written
  // "code/grouping"; the lines of other codes and groupings are passed over.
  const std::string grouped = code + "/" + std::string(GroupingName(rules.grouping));
  std::string_view rest = tableText;
  while (!rest.empty()) {
    const std::string_view line = TakeLine(rest);
    const std::vector<std::string_view> words = SplitWords(line);
    if (words.size() < 4 || (words[0] != code && words[0] != grouped)) continue;
    FactorKey key;
    std::string why;
    // n is how many words the factor's name takes, 0 when it is none. For a line such as "CODE
    // gamma G 1.35 source" n is 2, the value is words[3], and there must be at least 4 words.
    const int n = ParseFactorName(words, 1, key, why);
    if (n == 0 || words.size() < static_cast<std::size_t>(2 + n)) continue;
    const std::string text = FactorText(key);
    if (std::find(used.begin(), used.end(), text) == used.end()) continue;
    const std::string_view value = words[static_cast<std::size_t>(1 + n)];
    // The words are views into the line, so the difference of the pointers is the place just after
    // the value. Everything from there on is the source, with the blanks between its words as
    // written.
    const std::size_t after =
        static_cast<std::size_t>(value.data() + value.size() - line.data());
    std::string_view source = line.substr(after);
    while (!source.empty() && (source.front() == ' ' || source.front() == '\t'))
      source.remove_prefix(1);
    found.push_back({text, std::string(value), std::string(source)});
  }
  for (const FactorSetting& set : rules.settings) {
    const std::string text = FactorText(set.key);
    // A setting replaces the value and keeps the table's source in brackets, so that a reader sees
    // both where the value comes from and which line it overrides.
    for (auto& f : found)
      if (f.factor == text) {
        f.value = set.value.ToText();
        f.source = "set, line " + std::to_string(set.line) + " (" + f.source + ")";
      }
  }
  return found;
}

/// The fields of a CSV line, quoted ones unquoted.
std::vector<std::string> CsvFields(std::string_view line) {
  // There is one field from the start and a new one at each comma outside quotes, so an empty line
  // gives one empty field and a comma at the end gives an empty last one.
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // Tested before the single quote: inside quotes, two in a row stand for one and do not close
    // the field. The line a,"b,c","d""e" gives the fields a, then b,c, then d"e.
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      fields.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

int Run(const Arguments& args, Context& ctx) {
  // cairo takes and gives back a page's buffers at every page: kept in the heap, not returned
  // to the system and faulted in again each time (a fifth of the time of a long report).
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  // Setting these also stops glibc from adjusting them by itself. Blocks below 16 MiB then come
  // from the heap, and up to 64 MiB free at its top is kept.
  mallopt(M_MMAP_THRESHOLD, 16 << 20);
  if (args.Has("--dir") && !args.Has("--rules")) throw UsageError("--dir goes with --rules");
  const std::optional<std::string> output = args.Value("--output");
  if (!output) throw UsageError("--output REPORT.pdf is needed");
  if (*output == "-") throw UsageError("--output needs a file: a PDF is not written to a terminal");
  const std::string lang = args.Value("--lang").value_or("pt");
  if (lang != "pt" && lang != "en") throw UsageError("--lang must be pt or en");
  records::EnvelopeOptions options;
  options.files = args.positionals;
  if (options.files.empty()) throw UsageError("a combined result file (NAME.CBN) is needed");
  options.legends = Values(args, "--legend");
  for (const std::string& l : options.legends)
    if (l == "-") throw UsageError("--legend needs a file, not the standard input");
  options.barGroups = args.Value("--bar-groups");
  records::ReadForceOptions(args, options);
  std::vector<std::string> framesGiven;
  if (std::optional<std::string> frames = args.Value("--frames")) {
    std::string_view rest = *frames;
    // "A,B" gives A, then B, and ends where no comma is left. "A," leaves an empty second name and
    // an empty value an empty first one; both are refused.
    while (true) {
      const std::size_t comma = rest.find(',');
      framesGiven.emplace_back(rest.substr(0, comma));
      if (framesGiven.back().empty()) throw UsageError("--frames must be A or A,B");
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    if (framesGiven.size() > 2) throw UsageError("--frames names at most 2 frames");
  }

  Material m;
  if (std::optional<std::string> rules = args.Value("--rules")) {
    // The code's envelope against the combined files', as the envelope's --compare gives it,
    // taken as CSV text; its own checks refuse what it cannot use.
    records::EnvelopeOptions code = options;
    // The options are copied before capture is set further down, so this run writes its rows as
    // CSV to the stream below and does not feed the Collector. The combined files move from files
    // to compare.
    code.rules = *rules;
    code.dir = args.Value("--dir").value_or(DirectoryOf(CaseBlindPath(options.files[0])));
    code.compare = options.files;
    code.files.clear();
    code.barGroups = options.barGroups;
    code.format = records::EnvelopeFormatNamed("csv");
    code.output = "-";
    std::ostringstream csv, notes;
    // The same name and input as the outer context, but with output and messages caught in
    // strings, so that the rows do not appear on the command's own output.
    Context inner{ctx.name, ctx.in, csv, notes};
    records::WriteCodeEnvelope(code, inner);
    std::string_view rows = csv.view();
    TakeLine(rows);  // the header
    while (!rows.empty()) m.gaps.push_back(CsvFields(TakeLine(rows)));
    std::string_view said = notes.view();
    while (!said.empty()) {
      std::string_view line = TakeLine(said);
      const std::string head = ctx.name + ": ";
      if (line.rfind(head, 0) == 0) line.remove_prefix(head.size());
      // The summary is known by its wording, so this phrase must be the one the comparison writes.
      // Any other message is passed on under this command's name, which was taken off above so
      // that it is not there twice.
      if (line.find("extremes below the code's envelope") != std::string_view::npos)
        m.gapSummary = std::string(line);
      else if (!line.empty())
        ctx.err << ctx.name << ": " << line << "\n";
    }
    cli::InputFile in(*rules, ctx.in);
    m.rulesText = in.ReadAll(kLargestText, "not a rules file (larger than 1 MiB)");
    m.rulesName = *rules;
    m.files.push_back(Looked(*rules, in.descriptor()));
    // An empty path means that there is no table to read; the report then goes without the sources
    // of the factors.
    const std::string table = factors::PartialFactorTablePath();
    if (!table.empty()) {
      cli::InputFile factors(table, ctx.in);
      m.factorSources = FactorSourcesOf(
          m.rulesText, factors.ReadAll(kLargestText, "not a partial-factor table (larger than 1 MiB)"));
      m.files.push_back(Looked(table, factors.descriptor()));
    }
  }
  m.t = &TextsFor(lang == "en" ? Language::English : Language::Portuguese);
  // The subject outlives the envelope's reading: copied, with the legend lines it names.
  EnvelopeSubject subjectCopy;
  // A deque because adding at its end leaves the entries already there where they are. A vector
  // would move them as it grows, and the pointers set in the capture function would be left
  // dangling.
  std::deque<LegendEntry> entries;
  Collector collector(subjectCopy);
  // Empty until the capture function has read and checked its inputs, so a mistake found there is
  // reported before the output is opened.
  std::optional<cli::OutputFile> out;
  pdf::ListingFonts sans(pdf::FontStyle::Proportional);
  pdf::ListingFonts mono(pdf::FontStyle::Monospaced);

  // Called by WriteEnvelope with the subject it has read; what it returns is the form that is then
  // fed. It refers to Run's locals, so it must not be called once Run has ended.
  options.capture = [&](const EnvelopeSubject& given) -> EnvelopeForm* {
    subjectCopy = given;
    for (EnvelopeCombination& c : subjectCopy.combinations)
      if (c.entry != nullptr) {
        // The copied combinations still point to the legend entries of the envelope's own reading,
        // so each entry is copied too and its pointer set to the copy.
        entries.push_back(*c.entry);
        c.entry = &entries.back();
      }
    const EnvelopeSubject& subject = subjectCopy;
    m.subject = &subject;
    // The files read, the frames named, and the listings' factors.
    std::vector<std::string> framesNamed = framesGiven;
    std::string namedBy = "--frames";
    for (const std::string& name : options.files) {
      const std::string path = CaseBlindPath(name);
      m.files.push_back(Stat(name, path));
      const std::string listing = records::ListingBeside(path);
      ListingFactorReader reader;
      if (!listing.empty()) {
        cli::InputFile in(listing, ctx.in);
        std::vector<char> chunk(1 << 16);
        // Read 64 KiB at a time and left as soon as the factors are past, so that the rest of a
        // long listing is not read.
        while (std::size_t n = in.Read(chunk.data(), chunk.size())) {
          reader.Feed(std::string_view(chunk.data(), n));
          if (reader.pastFactors()) break;
        }
        m.files.push_back(Looked(listing, in.descriptor()));
      }
      reader.Finish();
      // Added for every combined file, with an empty map where there is no listing: the factor
      // grid finds a file's factors by its position.
      m.factors.push_back(reader.factors());
      m.listed.push_back(!listing.empty());
    }
    for (const std::string& name : options.legends) {
      cli::InputFile in(name, ctx.in);
      const std::string text = in.ReadAll(kLargestText, "not a legend (larger than 1 MiB)");
      m.files.push_back(Looked(name, in.descriptor()));
      Legend legend;
      std::string why;
      if (!ParseLegend(text, legend, why)) throw Failure(why, name);
      const std::vector<std::string> named = FramesNamed(legend);
      // A legend whose first line names no frames sets no condition. Of those that do, the first
      // fixes the names unless --frames has, and the later ones must agree in number, order and
      // spelling, letter case aside.
      if (named.empty()) continue;
      if (framesNamed.empty()) {
        framesNamed = named;
        namedBy = name;
        continue;
      }
      bool same = named.size() == framesNamed.size();
      for (std::size_t i = 0; same && i < named.size(); ++i)
        same = SameIgnoringAsciiCase(named[i], framesNamed[i]);
      if (!same)
        throw Failure("its first line names the frames " + legend.firstComment.substr(7) +
                          ", and " + namedBy + " others",
                      name);
    }
    if (options.barGroups) m.files.push_back(Stat(*options.barGroups, CaseBlindPath(*options.barGroups)));
    const std::string dir = DirectoryOf(CaseBlindPath(options.files[0]));
    if (framesNamed.empty())
      ctx.Warn("no frames named (by a legend's first line or --frames); load cases are named "
               "by number");
    for (const std::string& name : framesNamed) m.frames.push_back(ReadFrame(name, dir, m, ctx));
    // A data file with another number of bars describes another structure, and its titles and case
    // names would be wrong here. Unlike a data file that is missing or cannot be read, this stops
    // the report.
    for (const FrameInfo& f : m.frames)
      if (f.found && f.head.barCount != subject.barCount)
        throw Failure("its frame data file gives " + std::to_string(f.head.barCount) +
                          " bars, and the combined file " + std::to_string(subject.barCount),
                      f.name);
    // The load cases: those of the frame data files, and any other the listings name.
    std::set<std::pair<int, int>> cases;
    // A set, so a case known from both sources appears once and the cases come out by frame and
    // then by number. The frame's place in the list plus one is the number the listings and
    // formulas use for it.
    for (std::size_t f = 0; f < m.frames.size(); ++f)
      for (int k = 1; k <= m.frames[f].head.loadCaseCount; ++k)
        cases.insert({static_cast<int>(f) + 1, k});
    for (const auto& factors : m.factors)
      for (const auto& [key, text] : factors) cases.insert({std::get<1>(key), std::get<2>(key)});
    m.cases.assign(cases.begin(), cases.end());
    CategoriesOf(subject, m);
    for (const auto& entry : m.categories)
      if (std::find(m.cases.begin(), m.cases.end(), entry.first) == m.cases.end()) {
        m.cases.push_back(entry.first);
        // A case that the formulas alone know is added at the end, so the order is restored: it is
        // the order of the case tables and of the grid's columns.
        std::sort(m.cases.begin(), m.cases.end());
      }
    m.title = m.t->noTitle;
    for (const FrameInfo& f : m.frames)
      if (f.found && !f.head.projectTitle.empty()) {
        m.title = Cp437ToUtf8(f.head.projectTitle);
        break;
      }
    std::time_t now = std::time(nullptr);
    // A variable that is set but empty counts as not set. strtoll stops at the first character
    // that is no digit, so "12x" leaves stop on the x and is refused, as is a negative count.
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != '\0') {
      char* stop = nullptr;
      const long long v = std::strtoll(epoch, &stop, 10);
      if (*stop != '\0' || v < 0) throw UsageError("SOURCE_DATE_EPOCH must be a count of seconds");
      now = static_cast<std::time_t>(v);
    }
    m.date = Utc(now, lang == "en" ? "%Y-%m-%d" : "%d/%m/%Y");
    m.creation = Utc(now, "%Y-%m-%dT%H:%M:%SZ");
    // Last in this function, after everything in it that can throw over an input or an argument.
    out.emplace(*output, ctx.out);
    return &collector;
  };
  // Both steps happen in this call: the capture function fills in the Material, then the Collector
  // takes every state, set and bar. The envelopes may be laid out once it returns.
  records::WriteEnvelope(options, ctx);
  {
    m.envelope = &collector;
    Typesetter type(sans, mono);
    int total = 0;
    std::vector<double> work;
    {
      // Without a surface nothing is drawn, and this pass gives the two things the others need:
      // the total printed on each page, and the work by which the pages are divided.
      pdf::Sheets counted(kSheet, nullptr);
      total = Lay(type, counted, m, 0, &work);
    }
    // The parts drawn side by side, each a whole document of its pages (every part lays the
    // report out, drawing only its own pages), then joined in order. Each has faces of its
    // own: a face is used by one thread at a time.
    struct Part {
      std::pair<int, int> pages;
      std::unique_ptr<pdf::ListingFonts> sans, mono;
      std::optional<PartFile> bytes;  // a file of its own in TMPDIR, made before the drawing
      std::exception_ptr failure;
    };
    std::vector<Part> parts;
    for (const std::pair<int, int>& pages : PartsOf(work, kPartWork, kMostParts)) {
      parts.push_back({pages, nullptr, nullptr, {}, nullptr});
      // The first part goes on with the faces made above. When a second part appears the first
      // gets a scratch file as well; a report of one part gets none and is written straight to the
      // output.
      if (parts.size() == 1) continue;
      if (parts.size() == 2) parts.front().bytes.emplace();
      parts.back().bytes.emplace();
      parts.back().sans = std::make_unique<pdf::ListingFonts>(pdf::FontStyle::Proportional);
      parts.back().mono = std::make_unique<pdf::ListingFonts>(pdf::FontStyle::Monospaced);
    }
    const bool direct = parts.size() == 1;
    // Nothing may leave this function as an exception: it runs on threads of its own, and one that
    // escaped there would end the program. The failure is kept in the part and thrown again once
    // all the threads are done.
    auto draw = [&](Part& part) {
      try {
        Typesetter own(part.sans ? *part.sans : sans, part.mono ? *part.mono : mono);
        pdf::PdfDocument document(kSheet, [&](std::string_view bytes) {
          // One part is the document: it goes to the output as it is made.
          if (direct)
            out->Write(bytes);
          else
            part.bytes->Append(bytes);
        });
        document.SetMetadata(CAIRO_PDF_METADATA_TITLE, m.title);
        document.SetMetadata(CAIRO_PDF_METADATA_SUBJECT, m.t->subject);
        document.SetMetadata(CAIRO_PDF_METADATA_CREATOR,
                             "vortan-report " + std::string(cli::CompanionVersion()));
        // Both dates come from the one time taken in the capture function, so every part carries
        // the same ones, and with SOURCE_DATE_EPOCH set so do repeated runs.
        document.SetMetadata(CAIRO_PDF_METADATA_CREATE_DATE, m.creation);
        document.SetMetadata(CAIRO_PDF_METADATA_MOD_DATE, m.creation);
        {
          pdf::Sheets sheets(kSheet, document.surface());
          sheets.DrawOnly(part.pages.first, part.pages.second);
          // The printed total and the pages given to each part both rest on the first count. A
          // layout that came out otherwise would lose or repeat pages when joined, so it is a
          // failure.
          if (Lay(own, sheets, m, total) != total)
            throw Failure("its pages come out differently when drawn", *output);
        }
        document.Finish(*output);
      } catch (...) {
        part.failure = std::current_exception();
      }
    };
    {
      // The block is there for its end: a jthread is joined when it is destroyed, so after it
      // every part is drawn. parts must not be resized meanwhile, as the threads hold references
      // into it.
      std::vector<std::jthread> workers;
      std::size_t started = 1;
      try {
        // started stays at the first part that got no thread. If there are four parts and the
        // thread for part 2 cannot be made, part 1 has its own and the calling thread draws 0, 2
        // and 3. i is copied because the counter moves on while the thread runs.
        for (; started < parts.size(); ++started)
          workers.emplace_back([&, i = started] { draw(parts[i]); });
      } catch (const std::system_error&) {
        // No thread for the parts from this one on: the calling thread draws them after its
        // own, and the document is the same.
      }
      draw(parts[0]);
      for (std::size_t i = started; i < parts.size(); ++i) draw(parts[i]);
    }
    // Looked at in the order of the parts and not of time, so that when several fail the same one
    // is reported whichever was first to end.
    for (const Part& part : parts)
      if (part.failure) std::rethrow_exception(part.failure);
    if (!direct) {
      // What the drawing alone needed let go before qpdf reads the parts, and the memory the
      // drawing threads' heaps keep for their reuse given back (about 3 MiB of the largest
      // report's peak).
      std::vector<PartFile> documents;
      // The files move into a list of their own in page order, which is the order JoinPdf keeps.
      // After this the collected envelopes are gone too, so Lay cannot be called again.
      for (Part& part : parts) {
        documents.push_back(std::move(*part.bytes));
        part.sans.reset();
        part.mono.reset();
      }
      collector.states = {};
      malloc_trim(0);
      JoinPdf(documents, [&](std::string_view bytes) { out->Write(bytes); }, *output);
    }
  }
  // Reached when every part has been drawn and, where there are several, joined; a failure before
  // this leaves Run without a commit.
  out->Commit();
  return cli::kExitDone;
}

}  // namespace

// The description is built at the first call and lives as long as the program, so the reference
// stays valid. An option that Run reads has to be in this list and in the usage text.
const cli::CommandSpec& ReportCommand() {
  static const cli::CommandSpec command{
      "vortan-report",
      kUsage,
      kDescription,
      {{"--legend", true},
       {"--rules", true},
       {"--dir", true},
       {"--frames", true},
       {"--units", true},
       {"--forces", true},
       {"--ends", true},
       {"--bar-groups", true},
       {"--lang", true},
       {"--output", true}},
      Run};
  return command;
}

}  // namespace vortan::report
