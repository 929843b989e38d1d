#pragma once
// The forms of an envelope's output behind one interface: a printable text report in the
// listing's style, CSV rows and an xlsx workbook, one file each. Each is fed, limit state by
// limit state and within it group of bars by group of bars, the bars in order and then the
// group's extremes. A new form is a new file with its Make, and a line in EnvelopeFormats.
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/output_file.h"

#include "formats/legend.h"
#include "formats/records_csv.h"
#include "records/envelope.h"

namespace vortan::records {

/// A combination enveloped: its name ("3", or "PORT1:3" when several files are enveloped
/// together) and, with a legend, its line there.
struct EnvelopeCombination {
  std::string label;
  const formats::LegendEntry* entry = nullptr;
};

/// A set of combinations enveloped together: a group of the legend (ELU, ELS-QP, ...), or
/// all of them (an empty name) without one.
struct EnvelopeState {
  std::string name;
  std::vector<int> members;  ///< indices into EnvelopeSubject::combinations, ascending
};

/// A set of bars enveloped together: a named group of --bar-groups, or the bars (an empty
/// name) of --bars or of the whole file.
struct EnvelopeBars {
  std::string name;
  std::vector<int> bars;  ///< ascending
};

/// What an envelope is of, for its headings.
struct EnvelopeSubject {
  std::vector<std::string> fileNames;    ///< the combined result files, as given (UTF-8)
  std::vector<int> combinationCounts;    ///< N of each file: its combinations 1..N
  int barCount = 0;
  std::vector<EnvelopeCombination> combinations;  ///< an extreme's combination c is [c - 1]
  std::vector<EnvelopeState> states;
  std::vector<EnvelopeBars> barSets;
  bool legend = false;        ///< the combinations have their legend's groups and formulas
  bool barGroups = false;     ///< the sets of bars are named groups (a bar_group column)
  std::string barList;        ///< --bars as given; empty for every bar
  std::string group;          ///< --group as the legend writes it; empty for every group
  ForceMode forces = ForceMode::Internal;
  EndsMode ends = EndsMode::OnBar;
  std::string forceUnit, lengthUnit;  ///< --units; empty for none
  /// The head's lines on the combinations in place of "COMBINACOES: 1 a N" (the code's
  /// envelope: its rules and the rows of each state).
  std::vector<std::string> sourceLines;
  /// The combinations are rows of the code's enumeration, each named by its number there.
  bool codeRows = false;

  const char* ForceName(int force) const {
    return forces == ForceMode::Internal ? kInternalForceNames[force] : kForceNames[force];
  }
  /// "N [kN]", "M [kN.m]"; the bare name without units.
  std::string ForceLabel(int force) const;
  const EnvelopeCombination& Combination(int c) const {
    return combinations[static_cast<std::size_t>(c - 1)];
  }
  /// Whether the workbook shows combinations as plain numbers: those of one file, or the
  /// code's rows; and the number of combination c.
  bool PlainNumbers() const { return fileNames.size() == 1 || codeRows; }
  int Number(int c) const { return codeRows ? std::stoi(Combination(c).label) : c; }
};

/// One form of the envelope's output: fed the envelope, limit state by limit state and within
/// it set of bars by set of bars, it writes one file. A form knows nothing of how the
/// envelope is computed, and the computing nothing of forms. The subject's combinations may
/// grow while it is fed (the code's envelope names its rows as they come to govern): a form
/// reads a combination once an extreme of it is fed.
class EnvelopeForm {
 public:
  virtual ~EnvelopeForm() = default;
  virtual void BeginState(const EnvelopeState& state) = 0;
  virtual void BeginBars(const EnvelopeBars& bars) = 0;
  virtual void Bar(int bar, const BarEnvelope& envelope) = 0;
  /// The extremes over the set of bars just fed.
  virtual void EndBars(const StructureEnvelope& extremes) = 0;
  virtual void EndState() = 0;
  /// What is left of the file, to the output the form was made with; throws Failure.
  virtual void Finish() = 0;
};

/// Where a form writes: the command's output (committed by the command once the form is
/// finished) and its name as given, for messages.
struct EnvelopeOutput {
  cli::OutputFile& file;
  const std::string& name;
};

/// A form as the command chooses it, once: by the word of --format or by the extension of
/// --output. Each form's file gives its Make; EnvelopeFormats lists them.
struct EnvelopeFormat {
  std::string_view name;       ///< "text"
  std::string_view extension;  ///< ".txt"; matched whatever its case
  bool csvOptions = false;     ///< takes --sep, --decimal-comma and --bom
  bool namedOutput = false;    ///< bytes for a file: --output must be given
  std::unique_ptr<EnvelopeForm> (*make)(const EnvelopeSubject& subject,
                                        const formats::CsvForm& csv, EnvelopeOutput out);
};

/// The forms, the one for an output of no known extension first.
std::span<const EnvelopeFormat> EnvelopeFormats();
/// The form of that --format word or that extension; nullptr for none.
const EnvelopeFormat* EnvelopeFormatNamed(std::string_view name);
const EnvelopeFormat* EnvelopeFormatOfExtension(std::string_view extension);

/// A printable text report in the listing's style (envelope_text.cpp).
std::unique_ptr<EnvelopeForm> MakeEnvelopeText(const EnvelopeSubject& subject,
                                               const formats::CsvForm& csv, EnvelopeOutput out);
/// Rows [bar_group,]bar,end,force,kind,value,combination,Fx,Fy,Mz[,group,formula] (N,V,M
/// for internal forces): per bar, end 1 then 2, each force, max then min (envelope_csv.cpp).
std::unique_ptr<EnvelopeForm> MakeEnvelopeCsv(const EnvelopeSubject& subject,
                                              const formats::CsvForm& csv, EnvelopeOutput out);
/// An xlsx workbook: a sheet "envelope" of the CSV's rows, a sheet "structure" of the
/// extremes over each set of bars and, with a legend, a sheet "legend". Numbers are numeric
/// cells shown with 4 decimals; the columns are as wide as their contents, the header rows
/// frozen and filtered (envelope_xlsx.cpp).
std::unique_ptr<EnvelopeForm> MakeEnvelopeXlsx(const EnvelopeSubject& subject,
                                               const formats::CsvForm& csv, EnvelopeOutput out);

/// A CSV field: quoted, its quotes doubled, when it holds the separator, a quote or a line
/// end.
void AppendCsvField(std::string& out, std::string_view text, char separator);

/// The text forms' bytes, gathered and written on to the output a piece at a time.
class TextForm : public EnvelopeForm {
 public:
  explicit TextForm(cli::OutputFile& file) : file_(file) {}

 protected:
  /// Writes what is gathered once it is a piece.
  void WriteIfFull();
  void WriteRest();

  std::string out_;

 private:
  cli::OutputFile& file_;
};

}  // namespace vortan::records
