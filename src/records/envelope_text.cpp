// The envelope as a report in the listing's style: code page 437, CR LF line ends, 80
// columns (a value wider than its field widens it), a caption line with the page number on
// every page, a line holding only a form feed between pages and a form feed at the end.
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/listing_caption.h"
#include "formats/listing_texts.h"
#include "records/envelope_report.h"
#include "runtime/dos_names.h"
#include "runtime/number_text.h"

namespace vortan::records {

using namespace formats;

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr int kPageLines = 63;  // no page holds more lines than this
constexpr std::size_t kColumns = 80;
const std::string kRule = std::string(7, ' ') + std::string(73, '-');
// Counts what Bar writes for one bar: the line with its number, a spacer line, a row for each end,
// force and kind, and the closing blank line. A line added to Bar must be counted here too, or a
// block would be split between pages without a heading.
constexpr int kBarBlockLines = 2 + kEnvelopeEnds * kEnvelopeForces * kEnvelopeKinds + 1;
// The five lines before the rows in EndBars are a blank line, the title, the rule, a spacer and
// the column names.
constexpr int kStructureBlockLines = 5 + kEnvelopeForces * kEnvelopeKinds;
constexpr int kNumbersPerLine = 15;

/// "       ARQUIVO.......: " and the name, cut from the left with "..." to keep to 80
/// columns.
std::string FileLine(const std::string& name) {
  // The fixed part takes 23 columns, so 57 are left for the name. A name of 60 characters loses
  // its first 6: "..." and the last 54 fill the line to column 80. The name is converted first, so
  // that the sizes compared are those of the code page 437 text.
  const std::string head = "       ARQUIVO.......: ";
  std::string text = Utf8ToCp437(name);
  if (head.size() + text.size() > kColumns)
    text = "..." + text.substr(text.size() - (kColumns - head.size() - 3));
  return head + text;
}

/// A combination's name right-aligned in width columns, with a blank before it however long
/// it is ("PORT1:12").
std::string LabelField(const std::string& label, int width) {
  return " " + PadLeft(Utf8ToCp437(label), width - 1);
}

std::string Suffix(const std::string& name) {
  return name.empty() ? std::string() : " - " + Utf8ToCp437(name);
}

/// The report: its first page's caption and heading and the notes on what the values are,
/// then a block a bar and the extremes of each set of bars, and with a legend the governing
/// combinations and their formulas.
class EnvelopeText final : public TextForm {
 public:
  // The constructor already writes the first page's caption, heading and notes. The calls then
  // follow the data: BeginState, BeginBars, Bar for the bars, EndBars, EndState, and Finish last.
  // EndState lists what Bar has marked since BeginState, so it must come before the next
  // BeginState clears the marks.
  EnvelopeText(const EnvelopeSubject& subject, cli::OutputFile& output);
  void BeginState(const EnvelopeState& state) override;
  void BeginBars(const EnvelopeBars& bars) override;
  void Bar(int bar, const BarEnvelope& envelope) override;
  void EndBars(const StructureEnvelope& extremes) override;
  void EndState() override;
  /// The closing form feed.
  void Finish() override;

 private:
  // Writes to out_ directly and not through Line, which itself calls StartPage when the page is
  // full.
  void StartPage();
  void Line(std::string_view text);
  void Heading();
  void Wrapped(std::string line, std::string_view text);

  // Held by reference: the subject must outlive the report, and combinations added to it while
  // bars are fed are seen here.
  const EnvelopeSubject& subject_;
  std::string caption_;
  // This and bars_ point to the caller's objects, which must stay alive while headings and titles
  // still use their names. Both are null until the first Begin call, hence the tests before their
  // use.
  const EnvelopeState* state_ = nullptr;
  const EnvelopeBars* bars_ = nullptr;
  std::vector<bool> governing_;  ///< by combination - 1, in the state being fed
  int statesBegun_ = 0;
  int page_ = 0;
  int lines_ = 0;  ///< lines on the page so far
  /// Columns the longest combination name takes beyond the bar table's name column (names
  /// of several files, "PORT1-1:43"); the first force's column gives them up.
  int wider_ = 0;
};

}  // namespace

std::string EnvelopeSubject::ForceLabel(int force) const {
  const std::string name = ForceName(force);
  if (forceUnit.empty()) return name;
  // The third force is the moment, so its unit is a product: with "kN" and "m" it is labelled
  // [kN.m] and the other two [kN].
  return name + " [" + forceUnit + (force == 2 ? "." + lengthUnit : std::string()) + "]";
}

EnvelopeText::EnvelopeText(const EnvelopeSubject& subject, cli::OutputFile& output)
    : TextForm(output), subject_(subject), governing_(subject.combinations.size(), false) {
  std::size_t longest = 0;
  for (const EnvelopeCombination& c : subject.combinations)
    longest = std::max(longest, Utf8ToCp437(c.label).size());
  // Names such as N are one character shorter than names such as Fx, so the internal forces get
  // one more column here and the tables keep the same width.
  const int nameColumn = subject.forces == ForceMode::Internal ? 8 : 7;
  // The 1 is the blank LabelField puts before the name. For internal forces a longest name of 10
  // characters gives 10 + 1 - 8 = 3: the name column grows from 8 to 11 and the first force's
  // column shrinks from 18 to 15, so the columns after them stay in place.
  wider_ = std::max(0, static_cast<int>(longest) + 1 - nameColumn);
  std::string name = Utf8ToCp437(subject.fileNames.empty() ? std::string() : subject.fileNames[0]);
  if (subject.fileNames.size() > 1) name += " ...";
  // Cut from the left to "..." and the last 42 characters, 45 in all, so the " ..." that tells of
  // further files is kept.
  if (name.size() > 45) name = "..." + name.substr(name.size() - 42);
  caption_ = ListingPageCaption("ENVOLTORIA DE " + name);
  // The caption must be ready by now, since StartPage writes it. As page_ is still 0, no form feed
  // comes before it.
  StartPage();
  Line(kRule);
  Line("       ENVOLTORIA DOS ESFORCOS NAS BARRAS");
  Line(kRule);
  Line("");
  for (const std::string& file : subject.fileNames) Line(FileLine(file));
  Line("       BARRAS........: " + IntegerToText(subject.barCount));
  if (!subject.sourceLines.empty()) {
    for (const std::string& line : subject.sourceLines) Line(Utf8ToCp437(line));
  } else if (subject.fileNames.size() == 1) {
    Line("       COMBINACOES...: 1 a " + IntegerToText(subject.combinationCounts[0]));
  } else {
    for (std::size_t i = 0; i < subject.fileNames.size(); ++i) {
      int k = 0;
      // k becomes the index of file i's first combination, the files' combinations lying one after
      // another in the files' order. With counts of 10 and 5 the second file runs from index 10 to
      // 14. A count must be at least 1 for the last index to fall within the file.
      for (std::size_t j = 0; j < i; ++j) k += subject.combinationCounts[j];
      const std::string& low = subject.combinations[static_cast<std::size_t>(k)].label;
      const std::string& high =
          subject.combinations[static_cast<std::size_t>(k + subject.combinationCounts[i] - 1)]
              .label;
      Line("       COMBINACOES...: " + Utf8ToCp437(low) + " a " + Utf8ToCp437(high));
    }
  }
  if (!subject.barList.empty()) Line("       SO AS BARRAS..: " + Utf8ToCp437(subject.barList));
  if (!subject.group.empty()) {
    Line("       GRUPO.........: " + Utf8ToCp437(subject.group));
    // The group's combinations of the files; the code's rows are counted above instead.
    const std::vector<int> none;
    // The reference binds to an existing vector either way; none is a named object so that it
    // lives as long as the reference.
    const std::vector<int>& members =
        subject.states.empty() ? none : subject.states.front().members;
    std::string numbers;
    for (std::size_t i = 0; i < members.size(); ++i) {
      // Members are indices from 0, unlike the combination numbers in an Extreme, which start from
      // 1.
      numbers += LabelField(subject.combinations[static_cast<std::size_t>(members[i])].label, 4);
      // A line is written when it is full or the members end. With 17 members, 15 go beside the
      // label and 2 on a continuation line; with no members nothing is written.
      if ((i + 1) % kNumbersPerLine == 0 || i + 1 == members.size()) {
        Line((i < kNumbersPerLine ? "       DO GRUPO......:" : "                     :") +
             numbers);
        numbers.clear();
      }
    }
  }
  Line("");
  Line("       Extremos nas extremidades das barras apenas: cargas no vao podem dar");
  Line("       momentos maiores no interior de uma barra, que o arquivo nao contem.");
  Line("");
  if (subject.forces == ForceMode::Internal) {
    Line("       Esforcos internos: N (tracao positiva), V e M (positivo quando traciona");
    Line("       o lado -y da barra; V = dM/dx). Os arquivos dao as forcas nas extremi-");
    Line("       dades nos eixos da barra (x da extremidade 1 para a 2, y a 90 graus");
    Line("       anti-horario de x, Mz anti-horario), lidas como as que agem sobre a");
    if (subject.ends == EndsMode::OnBar) {
      Line("       barra (--ends on-bar):");
    } else {
      Line("       barra depois de trocado o sinal das seis, que o arquivo da como as");
      Line("       que agem sobre os nos (--ends on-joint):");
    }
    // The signs are opposite at the two ends because the cut faces point opposite ways: a bar in
    // tension is pulled along -x at end 1 and along +x at end 2, so Fx1 = -10 and Fx2 = 10 both
    // give N = 10.
    Line("       N1 = -Fx1, V1 = Fy1, M1 = -Mz1;   N2 = Fx2, V2 = -Fy2, M2 = Mz2.");
    Line("");
    Line("            y          M+ horario                 M+ anti-horario");
    Line("            ^     N+ <---- 1 ========================= 2 ----> N+");
    Line("            |              ^                           |");
    Line("            +--> x         | V+                        v V+");
  } else {
    Line("       Valores dos arquivos como estao (--forces end): Fx, Fy e Mz em cada");
    Line("       extremidade, nos eixos da barra; a convencao de sinais e a do programa");
    Line("       de analise que os gravou.");
  }
  if (!subject.legend) {
    Line("");
    Line("       Sem legenda: os estados limites (ELU, ELS) nao sao distinguidos, a");
    Line("       envoltoria e de todas as combinacoes.");
  }
  if (!subject.forceUnit.empty())
    Line("       Unidades: forcas em " + Utf8ToCp437(subject.forceUnit) + ", momentos em " +
         Utf8ToCp437(subject.forceUnit + "." + subject.lengthUnit) + ".");
  Line("");
}

void EnvelopeText::StartPage() {
  if (page_ > 0) {
    out_ += '\f';
    out_ += kLineEnd;
  }
  ++page_;
  out_ += caption_;
  out_ += FormatInteger(page_, 5);
  out_ += kLineEnd;
  // The caption counts as the page's first line. The form feed's line before it is not counted.
  lines_ = 1;
}

void EnvelopeText::Line(std::string_view text) {
  // The test comes before the writing, so a page that has just been filled is followed by a new
  // one only if more text comes. The text must hold no line end of its own, or the count would be
  // wrong.
  if (lines_ >= kPageLines) StartPage();
  out_ += text;
  out_ += kLineEnd;
  ++lines_;
}

void EnvelopeText::Heading() {
  std::string title = "       ENVOLTORIA NAS BARRAS ";
  if (state_ != nullptr && !state_->name.empty()) title += "- " + Utf8ToCp437(state_->name) + " ";
  if (bars_ != nullptr && !bars_->name.empty()) title += "- " + Utf8ToCp437(bars_->name) + " ";
  // The bare title has 29 characters and keeps its final blank; the blank goes when a state or bar
  // set name has made the title longer.
  if (title.back() == ' ' && title.size() > 30) title.pop_back();
  Line(title);
  Line(kRule);
  Line(" ");
  std::string columns = "       ext esforco" + PadLeft("comb.", 6 + wider_);
  for (int force = 0; force < kEnvelopeForces; ++force)
    columns += PadLeft(Utf8ToCp437(subject_.ForceLabel(force)), force == 0 ? 18 - wider_ : 18);
  Line(columns);
}

void EnvelopeText::BeginState(const EnvelopeState& state) {
  state_ = &state;
  governing_.assign(subject_.combinations.size(), false);
  // The first state follows the notes on the first page; later ones start a page of their own.
  if (statesBegun_++ > 0) StartPage();
}

void EnvelopeText::BeginBars(const EnvelopeBars& bars) {
  bars_ = &bars;
  // The 4 is the number of lines Heading writes. Asking for room for a bar's block as well keeps a
  // heading from standing alone at the foot of a page, and means the first Bar finds room without
  // another page.
  if (lines_ + 4 + kBarBlockLines > kPageLines) StartPage();
  Heading();
}

void EnvelopeText::Bar(int bar, const BarEnvelope& envelope) {
  if (lines_ + kBarBlockLines > kPageLines) {
    StartPage();
    Heading();
  }
  Line("      " + FormatInteger(bar, 3) + std::string(kListingBarRule));
  Line(" ");
  // Room for the longest number and for the blanks that pad it to its column.
  char field[kMaxReal6TextLength + 18];
  for (int end = 0; end < kEnvelopeEnds; ++end) {
    for (int force = 0; force < kEnvelopeForces; ++force) {
      for (int kind = 0; kind < kEnvelopeKinds; ++kind) {
        const Extreme& extreme = envelope.extreme[end][force][kind];
        // The code's envelope names its combinations as they come to govern.
        if (static_cast<std::size_t>(extreme.combination) > governing_.size())
          governing_.resize(static_cast<std::size_t>(extreme.combination), false);
        governing_[static_cast<std::size_t>(extreme.combination - 1)] = true;
        std::string row = "       " + FormatInteger(end + 1, 3) + " " +
                          subject_.ForceName(force) + " " + kKindNames[kind] +
                          LabelField(subject_.Combination(extreme.combination).label,
                                     (subject_.forces == ForceMode::Internal ? 8 : 7) + wider_);
        int width = 18 - wider_;
        for (const real6& value : extreme.forces) {
          // FormatRealTo fills field and returns the length, both before append reads the
          // characters.
          row.append(field, FormatRealTo(value, width, 4, field));
          width = 18;
        }
        Line(row);
      }
    }
  }
  Line("");
  WriteIfFull();
}

void EnvelopeText::EndBars(const StructureEnvelope& structure) {
  if (lines_ + kStructureBlockLines > kPageLines) StartPage();
  Line("");
  // The bar set's name goes before the list of chosen bars, and without either the title speaks of
  // the whole structure. Two of the three titles end in a blank, which the state's name below
  // takes into account.
  std::string title = bars_ != nullptr && !bars_->name.empty()
                          ? "       EXTREMOS DO GRUPO " + Utf8ToCp437(bars_->name)
                          : !subject_.barList.empty()
                                ? "       EXTREMOS DAS BARRAS " + Utf8ToCp437(subject_.barList) + " "
                                : "       EXTREMOS DA ESTRUTURA ";
  if (state_ != nullptr && !state_->name.empty())
    title += (title.back() == ' ' ? "- " : " - ") + Utf8ToCp437(state_->name);
  Line(title);
  Line(kRule);
  Line(" ");
  Line("       esforco              valor  barra ext" + PadLeft("comb.", 6 + wider_) +
       std::string(subject_.legend ? " grupo" : ""));
  for (int force = 0; force < kEnvelopeForces; ++force) {
    for (int kind = 0; kind < kEnvelopeKinds; ++kind) {
      const StructureExtreme& e = structure.Get(force, kind);
      std::string row = "       " + std::string(subject_.ForceName(force)) + " " + kKindNames[kind];
      if (subject_.forces == ForceMode::Internal) row += " ";
      // Bar 0 marks an extreme that no bar has set, so its combination must not be looked up.
      if (e.bar == 0) {
        Line(row + "     (nenhuma barra)");
        continue;
      }
      const EnvelopeCombination& c = subject_.Combination(e.extreme.combination);
      row += FormatReal(e.extreme.forces[static_cast<std::size_t>(force)], 18, 4) +
             FormatInteger(e.bar, 7) + FormatInteger(e.end, 4) + LabelField(c.label, 6 + wider_);
      if (c.entry != nullptr) row += " " + Utf8ToCp437(c.entry->group);
      Line(row);
    }
  }
  Line("");
}

void EnvelopeText::Wrapped(std::string line, std::string_view formula) {
  // The formula is wrapped at its blanks to keep to 80 columns; a word longer than the room
  // is kept whole.
  const std::size_t indent = line.size();
  const std::string text = Utf8ToCp437(std::string(formula));
  std::size_t at = 0;
  bool first = true;
  // The test of first gives an empty formula one line too, so that its combination is still
  // listed.
  while (first || at < text.size()) {
    std::size_t room = line.size() < kColumns ? kColumns - line.size() : 0;
    std::size_t take = text.size() - at;
    if (take > room) {
      // Looks back from the end of the room for a blank, so a word that ends exactly at column 80
      // still fits. With no blank past the start, the word is taken up to its next blank.
      std::size_t blank = text.rfind(' ', at + room);
      take = blank != std::string::npos && blank > at ? blank - at : text.find(' ', at) - at;
      // When find meets no further blank, take is npos - at, and this cuts it to the rest of the
      // text.
      if (at + take > text.size()) take = text.size() - at;
    }
    line += text.substr(at, take);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    Line(line);
    at += take;
    while (at < text.size() && text[at] == ' ') ++at;
    // Later lines start with as many blanks as the first line's prefix has characters, so the
    // formula stays in its own column.
    line.assign(indent, ' ');
    first = false;
  }
}

void EnvelopeText::EndState() {
  if (!subject_.legend) return;
  // Keeps the three heading lines together with the first lines of the list. The list itself may
  // run over pages, as Line breaks them, and the heading is not repeated.
  if (lines_ + 6 > kPageLines) StartPage();
  Line("       COMBINACOES QUE GOVERNAM" + Suffix(state_ != nullptr ? state_->name : ""));
  Line(kRule);
  Line("       comb. grupo      formula");
  // In the order of the combinations, as the table names them: the code's rows are named as
  // they come to govern, so they are put in the order of their numbers.
  std::vector<std::size_t> listed;
  for (std::size_t c = 0; c < governing_.size(); ++c)
    if (governing_[c]) listed.push_back(c);
  if (subject_.codeRows)
    std::sort(listed.begin(), listed.end(), [&](std::size_t a, std::size_t b) {
      const std::string& x = subject_.combinations[a].label;
      const std::string& y = subject_.combinations[b].label;
      // Comparing lengths first puts numbers written as text in numeric order: "9" comes before
      // "10", which comparing characters alone would reverse.
      return x.size() != y.size() ? x.size() < y.size() : x < y;
    });
  for (std::size_t c : listed) {
    const EnvelopeCombination& combination = subject_.combinations[c];
    if (combination.entry == nullptr) continue;
    std::string group = Utf8ToCp437(combination.entry->group);
    if (group.size() < 10) group.resize(10, ' ');
    Wrapped(LabelField(combination.label, 12) + " " + group + " ",
            combination.entry->formula);
  }
  Line("");
}

void EnvelopeText::Finish() {
  // No line end follows this form feed, unlike those between pages. It must be added before
  // WriteRest to be written with the rest.
  out_ += '\f';
  WriteRest();
}

std::unique_ptr<EnvelopeForm> MakeEnvelopeText(const EnvelopeSubject& subject,
                                               const CsvForm&, EnvelopeOutput out) {
  return std::make_unique<EnvelopeText>(subject, out.file);
}


}  // namespace vortan::records
