#pragma once
// The forms of an envelope: a printable text report in the listing's style, CSV rows and an
// xlsx workbook. Each is fed, limit state by limit state and within it group of bars by
// group of bars, the bars in order and then the group's extremes.
#include <memory>
#include <string>
#include <vector>

#include "companion/envelope.h"
#include "companion/legend.h"
#include "runtime/records_csv.h"

namespace vortan {

/// A combination enveloped: its name ("3", or "PORT1:3" when several files are enveloped
/// together) and, with a legend, its line there.
struct EnvelopeCombination {
  std::string label;
  const LegendEntry* entry = nullptr;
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

/// What every form is fed.
class EnvelopeForm {
 public:
  virtual ~EnvelopeForm() = default;
  virtual void BeginState(const EnvelopeState& state) = 0;
  virtual void BeginBars(const EnvelopeBars& bars) = 0;
  virtual void Bar(int bar, const BarEnvelope& envelope) = 0;
  /// The extremes over the set of bars just fed.
  virtual void EndBars(const StructureEnvelope& extremes) = 0;
  virtual void EndState() = 0;
};

/// Text and CSV append their bytes to out, which the caller writes on whenever it likes.
class EnvelopeText : public EnvelopeForm {
 public:
  /// The first page's caption and heading and the notes on what the values are.
  EnvelopeText(const EnvelopeSubject& subject, std::string& out);
  void BeginState(const EnvelopeState& state) override;
  void BeginBars(const EnvelopeBars& bars) override;
  void Bar(int bar, const BarEnvelope& envelope) override;
  void EndBars(const StructureEnvelope& extremes) override;
  /// With a legend, the governing combinations and their formulas.
  void EndState() override;
  /// The closing form feed.
  void Finish();

 private:
  void StartPage();
  void Line(std::string_view text);
  void Heading();
  void Wrapped(std::string line, std::string_view text);

  const EnvelopeSubject& subject_;
  std::string& out_;
  std::string caption_;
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

/// Rows [bar_group,]bar,end,force,kind,value,combination,Fx,Fy,Mz[,group,formula] (N,V,M
/// for internal forces): per bar, end 1 then 2, each force, max then min.
class EnvelopeCsv : public EnvelopeForm {
 public:
  EnvelopeCsv(const EnvelopeSubject& subject, const CsvForm& form, std::string& out);
  void BeginState(const EnvelopeState&) override {}
  void BeginBars(const EnvelopeBars& bars) override { bars_ = &bars; }
  void Bar(int bar, const BarEnvelope& envelope) override;
  void EndBars(const StructureEnvelope&) override {}
  void EndState() override {}

 private:
  void Field(std::string_view text);

  const EnvelopeSubject& subject_;
  CsvForm form_;
  std::string& out_;
  const EnvelopeBars* bars_ = nullptr;
};

/// A CSV field: quoted, its quotes doubled, when it holds the separator, a quote or a line
/// end.
void AppendCsvField(std::string& out, std::string_view text, char separator);

/// An xlsx workbook at path: a sheet "envelope" of the CSV's rows, a sheet "structure" of the
/// extremes over each set of bars and, with a legend, a sheet "legend". Numbers are numeric
/// cells shown with 4 decimals; the columns are as wide as their contents, the header rows
/// frozen and filtered. Every call of the library is checked: the first failure is kept and
/// reported by Finish, and nothing is written after it.
class EnvelopeXlsx : public EnvelopeForm {
 public:
  EnvelopeXlsx();
  ~EnvelopeXlsx() override;
  /// path: where the library writes the workbook; rows: an open scratch file that takes the
  /// envelope sheet's rows as XML, to be put in by MakeWorkbookNumbersExact. False with
  /// error when the workbook cannot be begun.
  bool Open(const std::string& path, int rows, const EnvelopeSubject& subject,
            std::string& error);
  void BeginState(const EnvelopeState& state) override;
  void BeginBars(const EnvelopeBars& bars) override;
  void Bar(int bar, const BarEnvelope& envelope) override;
  void EndBars(const StructureEnvelope& extremes) override;
  void EndState() override {}
  /// Writes the small sheets and the whole file; false with error when anything failed.
  bool Finish(std::string& error);
  /// The envelope sheet's extent with its rows, "A1:J61".
  std::string RowsDimension() const;

 private:
  struct Book;
  std::unique_ptr<Book> book_;
};

}  // namespace vortan
