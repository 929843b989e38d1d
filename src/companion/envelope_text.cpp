// The envelope as a report in the listing's style: code page 437, CR LF line ends, 80
// columns (a value wider than its field widens it), a caption line with the page number on
// every page, a line holding only a form feed between pages and a form feed at the end.
#include <string>
#include <string_view>

#include "companion/envelope_report.h"
#include "runtime/dos_names.h"
#include "runtime/number_text.h"
#include "services/listing_header.h"

namespace vortan {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr int kPageLines = 63;  // no page holds more lines than this
const std::string kRule = std::string(7, ' ') + std::string(73, '-');
constexpr std::string_view kBarRule =
    " --------------------------------------------------------";  // as the listing's
// Title line and blank, 12 rows (2 ends by 3 forces by 2 kinds), then a blank: 15 lines. It must
// match what Bar writes, since the page break is decided from it before the first line.
constexpr int kBarBlockLines = 2 + kEnvelopeEnds * kEnvelopeForces * kEnvelopeKinds + 1;
// Finish writes five lines ahead of its six rows, 11 in all; a line added there must be counted
// here too.
constexpr int kStructureBlockLines = 5 + kEnvelopeForces * kEnvelopeKinds;
constexpr int kNumbersPerLine = 15;

// The first text fills 24 columns, as the front part of each row in Bar does, so the three fields
// of 18 end under their headings, the last at column 78.
std::string ColumnHeading() {
  return "       ext esforco comb." + PadLeft("Fx", 18) + PadLeft("Fy", 18) + PadLeft("Mz", 18);
}

// Empty when there is no legend or the legend lacks the combination; Finish then leaves the group
// off its row.
std::string GroupOf(const EnvelopeSubject& subject, int combination) {
  if (subject.legend == nullptr) return {};
  const LegendEntry* entry = subject.legend->Find(combination);
  return entry == nullptr ? std::string() : Utf8ToCp437(entry->group);
}

}  // namespace

EnvelopeText::EnvelopeText(const EnvelopeSubject& subject, std::string& out)
    : subject_(subject), out_(out) {
  std::string name = Utf8ToCp437(subject.fileName);
  if (name.size() > 45) name = "..." + name.substr(name.size() - 42);
  caption_ = ListingPageCaption("ENVOLTORIA DE " + name);
  StartPage();
  Line(kRule);
  Line("       ENVOLTORIA DOS ESFORCOS NAS BARRAS");
  Line(kRule);
  Line("");
  // A long path is cut from the left, to keep the line within its 80 columns.
  std::string file = Utf8ToCp437(subject.fileName);
  // The label takes 23 columns, leaving 57: three dots and the last 54 characters, where the file
  // name stands.
  if (file.size() > 57) file = "..." + file.substr(file.size() - 54);
  Line("       ARQUIVO.......: " + file);
  Line("       BARRAS........: " + IntegerToText(subject.barCount));
  Line("       COMBINACOES...: 1 a " + IntegerToText(subject.combinationCount));
  if (!subject.group.empty()) {
    Line("       GRUPO.........: " + Utf8ToCp437(subject.group));
    std::string numbers;
    for (std::size_t i = 0; i < subject.combinations.size(); ++i) {
      numbers += FormatInteger(subject.combinations[i], 4);
      // A row is written when it has 15 numbers or the list ends, so 20 combinations give rows of
      // 15 and 5. Only the first, written while i is below 15, carries the label.
      if ((i + 1) % kNumbersPerLine == 0 || i + 1 == subject.combinations.size()) {
        Line((i < kNumbersPerLine ? "       DO GRUPO......:" : "                     :") +
             numbers);
        numbers.clear();
      }
    }
  }
  Line("");
  Line("       Extremos nas extremidades das barras apenas: cargas no vao podem dar");
  Line("       momentos maiores no interior de uma barra, que o arquivo nao contem.");
  if (subject.legend != nullptr) {
    Line("");
    Line("       comb. grupo      formula");
    for (int combination : subject.combinations) {
      const LegendEntry* entry = subject.legend->Find(combination);
      if (entry == nullptr) continue;
      std::string group = Utf8ToCp437(entry->group);
      if (group.size() < 10) group.resize(10, ' ');
      // 12 + 1 + 10 + 1 = 24 columns stand before the formula, leaving 56 for it, and continuation
      // lines are indented by the same amount. A longer group name shifts both.
      std::string line = FormatInteger(combination, 12) + " " + group + " ";
      const std::size_t indent = line.size();
      // The formula is wrapped at its blanks to keep to 80 columns; a word longer than the
      // room is kept whole.
      const std::string text = Utf8ToCp437(entry->formula);
      std::size_t at = 0;
      bool first = true;
      // The first pass runs regardless, so a combination with an empty formula still gets its
      // line.
      while (first || at < text.size()) {
        std::size_t room = line.size() < 80 ? 80 - line.size() : 0;
        std::size_t take = text.size() - at;
        if (take > room) {
          std::size_t blank = text.rfind(' ', at + room);
          // The search starts at the first character beyond the room, because a blank there means
          // the word before it just fits. Without a usable blank the whole next word is taken; if
          // no blank follows at all, npos - at is huge and the next line cuts it to the rest.
          take = blank != std::string::npos && blank > at ? blank - at : text.find(' ', at) - at;
          if (at + take > text.size()) take = text.size() - at;
        }
        // The legend may run over several pages; the new ones get the caption without the bar
        // table's heading.
        if (lines_ >= kPageLines) StartPage();
        line += text.substr(at, take);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        Line(line);
        at += take;
        while (at < text.size() && text[at] == ' ') ++at;
        line.assign(indent, ' ');
        first = false;
      }
    }
  }
  Line("");
  Heading();
}

void EnvelopeText::StartPage() {
  // The form feed line closes the page before, so the first page has none, and the count restarts
  // at 1 for the caption.
  if (page_ > 0) {
    out_ += '\f';
    out_ += kLineEnd;
  }
  ++page_;
  out_ += caption_;
  out_ += FormatInteger(page_, 5);
  out_ += kLineEnd;
  lines_ = 1;
}

// Body lines must go through here, because the page breaks rely on lines_.
void EnvelopeText::Line(std::string_view text) {
  out_ += text;
  out_ += kLineEnd;
  ++lines_;
}

void EnvelopeText::Heading() {
  Line("       ENVOLTORIA NAS BARRAS ");
  Line(kRule);
  Line(" ");
  Line(ColumnHeading());
}

void EnvelopeText::Bar(int bar, const BarEnvelope& envelope) {
  // The whole block is tested first, so a bar is not split between pages. A fresh page stands at 5
  // lines after the heading, and 5 + 3 * 15 = 50 leaves no room for a fourth bar within 63.
  if (lines_ + kBarBlockLines > kPageLines) {
    StartPage();
    Heading();
  }
  Line("      " + FormatInteger(bar, 3) + std::string(kBarRule));
  Line(" ");
  char field[kMaxReal6TextLength + 18];
  for (int end = 0; end < kEnvelopeEnds; ++end) {
    for (int force = 0; force < kEnvelopeForces; ++force) {
      for (int kind = 0; kind < kEnvelopeKinds; ++kind) {
        const Extreme& extreme = envelope.extreme[end][force][kind];
        std::string row = "       " + FormatInteger(end + 1, 3) + " " + kForceNames[force] +
                          " " + kKindNames[kind] + FormatInteger(extreme.combination, 7);
        // append reads field only after FormatRealTo has filled it and returned the length, so one
        // buffer serves every value.
        for (const real6& value : extreme.forces) row.append(field, FormatRealTo(value, 18, 4, field));
        Line(row);
      }
    }
  }
  Line("");
}

void EnvelopeText::Finish(const StructureEnvelope& structure) {
  if (lines_ + kStructureBlockLines > kPageLines) StartPage();
  Line("");
  Line("       EXTREMOS DA ESTRUTURA ");
  Line(kRule);
  Line(" ");
  Line("       esforco              valor  barra ext comb." +
       std::string(subject_.legend != nullptr ? " grupo" : ""));
  for (int force = 0; force < kEnvelopeForces; ++force) {
    for (int kind = 0; kind < kEnvelopeKinds; ++kind) {
      const StructureExtreme& e = structure.Get(force, kind);
      std::string row = "       " + std::string(kForceNames[force]) + " " + kKindNames[kind];
      // The row is printed even without a bar, which keeps the table at its six rows.
      if (e.bar == 0) {
        Line(row + "     (nenhuma barra)");
        continue;
      }
      row += FormatReal(e.extreme.forces[static_cast<std::size_t>(force)], 18, 4) +
             FormatInteger(e.bar, 7) + FormatInteger(e.end, 4) +
             FormatInteger(e.extreme.combination, 6);
      std::string group = GroupOf(subject_, e.extreme.combination);
      if (!group.empty()) row += " " + group;
      Line(row);
    }
  }
  // Added directly, with no line end after it; Finish therefore has to be the last call on the
  // report.
  out_ += '\f';
}

EnvelopeCsv::EnvelopeCsv(const CsvForm& form, std::string& out) : form_(form), out_(out) {
  // A byte order mark counts only as the first bytes of a file, so out has to be empty here when
  // one is wanted.
  if (form.byteOrderMark) out_ += kUtf8ByteOrderMark;
  for (const char* name : {"bar", "end", "force", "kind", "value", "combination", "Fx", "Fy"}) {
    out_ += name;
    out_ += form.separator;
  }
  out_ += "Mz\n";
}

// Gives twelve rows a bar. The governing value stands twice in a row, under value and again under
// its own force among the three concurrent ones.
void EnvelopeCsv::Bar(int bar, const BarEnvelope& envelope) {
  char text[kMaxReal6TextLength];
  const char sep = form_.separator;
  for (int end = 0; end < kEnvelopeEnds; ++end) {
    for (int force = 0; force < kEnvelopeForces; ++force) {
      for (int kind = 0; kind < kEnvelopeKinds; ++kind) {
        const Extreme& extreme = envelope.extreme[end][force][kind];
        out_.append(text, IntegerToChars(bar, text));
        out_ += sep;
        out_ += static_cast<char>('1' + end);
        out_ += sep;
        out_ += kForceNames[force];
        out_ += sep;
        out_ += kKindNames[kind];
        out_ += sep;
        CsvNumber(out_,
                  std::string_view(text, Real6ToChars(
                                             extreme.forces[static_cast<std::size_t>(force)], 4,
                                             text)),
                  form_);
        out_ += sep;
        out_.append(text, IntegerToChars(extreme.combination, text));
        for (const real6& value : extreme.forces) {
          out_ += sep;
          CsvNumber(out_, std::string_view(text, Real6ToChars(value, 4, text)), form_);
        }
        out_ += '\n';
      }
    }
  }
}

}  // namespace vortan
