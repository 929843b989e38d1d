// The envelope as CSV rows, a row for each extreme of each bar.
#include <memory>
#include <string>
#include <string_view>

#include "records/envelope_report.h"
#include "runtime/number_text.h"

namespace vortan::records {

using namespace formats;

namespace {

// Gathers rows in the text buffer of TextForm and writes them on after each bar. Only single bars
// give rows, so the calls for states and for the extremes of a set do nothing.
class EnvelopeCsv final : public TextForm {
 public:
  EnvelopeCsv(const EnvelopeSubject& subject, const CsvForm& form, cli::OutputFile& file);
  void BeginState(const EnvelopeState&) override {}
  // Only the address is kept: the set must stay alive until its last bar is fed, and BeginBars
  // must come before Bar when there is a bar_group column.
  void BeginBars(const EnvelopeBars& bars) override { bars_ = &bars; }
  void Bar(int bar, const BarEnvelope& envelope) override;
  void EndBars(const StructureEnvelope&) override {}
  void EndState() override {}
  void Finish() override { WriteRest(); }

 private:
  void Field(std::string_view text);

  // A reference, so that combinations added to the subject during feeding are seen.
  const EnvelopeSubject& subject_;
  CsvForm form_;
  const EnvelopeBars* bars_ = nullptr;
};

}  // namespace

void AppendCsvField(std::string& out, std::string_view text, char separator) {
  // Text with none of these characters, the empty text among them, goes out unquoted. Otherwise,
  // with a comma as separator, 1,35 "G" becomes "1,35 ""G""".
  if (text.find_first_of(std::string{separator, '"', '\n', '\r'}) == std::string_view::npos) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}


EnvelopeCsv::EnvelopeCsv(const EnvelopeSubject& subject, const CsvForm& form,
                         cli::OutputFile& file)
    : TextForm(file), subject_(subject), form_(form) {
  if (form.byteOrderMark) out_ += kUtf8ByteOrderMark;
  // The optional columns here must follow the same conditions and order as in Bar, or the headings
  // would no longer stand over their values.
  if (subject.barGroups) {
    out_ += "bar_group";
    out_ += form.separator;
  }
  for (const char* name : {"bar", "end", "force", "kind", "value", "combination"}) {
    out_ += name;
    out_ += form.separator;
  }
  for (int force = 0; force < kEnvelopeForces; ++force) {
    out_ += subject.ForceName(force);
    out_ += force + 1 < kEnvelopeForces ? form.separator : '\n';
  }
  if (subject.legend) {
    // Takes back the line end written after the last force, so that the legend's two columns join
    // the same heading row.
    out_.pop_back();
    out_ += form.separator;
    out_ += "group";
    out_ += form.separator;
    out_ += "formula\n";
  }
}

void EnvelopeCsv::Field(std::string_view text) { AppendCsvField(out_, text, form_.separator); }

void EnvelopeCsv::Bar(int bar, const BarEnvelope& envelope) {
  // One buffer serves each number in turn, so a number must be appended before the next is
  // formatted.
  char text[kMaxReal6TextLength];
  const char sep = form_.separator;
  for (int end = 0; end < kEnvelopeEnds; ++end) {
    for (int force = 0; force < kEnvelopeForces; ++force) {
      // A row for each end, force and kind: two ends, three forces and max and min make 12 rows a
      // bar.
      for (int kind = 0; kind < kEnvelopeKinds; ++kind) {
        const Extreme& extreme = envelope.extreme[end][force][kind];
        if (subject_.barGroups) {
          Field(bars_->name);
          out_ += sep;
        }
        out_.append(text, IntegerToChars(bar, text));
        out_ += sep;
        out_ += static_cast<char>('1' + end);
        out_ += sep;
        out_ += subject_.ForceName(force);
        out_ += sep;
        out_ += kKindNames[kind];
        out_ += sep;
        // The value is the extreme force itself and appears again among the forces below, which
        // all belong to the same extreme.
        CsvNumber(out_,
                  std::string_view(text, Real6ToChars(
                                             extreme.forces[static_cast<std::size_t>(force)], 4,
                                             text)),
                  form_);
        out_ += sep;
        // An extreme's combination counts from 1, unlike the members of a state; the accessor
        // takes off the 1.
        const EnvelopeCombination& c = subject_.Combination(extreme.combination);
        Field(c.label);
        for (const real6& value : extreme.forces) {
          out_ += sep;
          CsvNumber(out_, std::string_view(text, Real6ToChars(value, 4, text)), form_);
        }
        if (subject_.legend) {
          out_ += sep;
          // A combination without an entry gets empty fields, which keeps the number of columns
          // the same in each row.
          Field(c.entry != nullptr ? c.entry->group : std::string());
          out_ += sep;
          Field(c.entry != nullptr ? c.entry->formula : std::string());
        }
        out_ += '\n';
      }
    }
  }
  WriteIfFull();
}

std::unique_ptr<EnvelopeForm> MakeEnvelopeCsv(const EnvelopeSubject& subject, const CsvForm& csv,
                                              EnvelopeOutput out) {
  return std::make_unique<EnvelopeCsv>(subject, csv, out.file);
}

}  // namespace vortan::records
