// The envelope as an xlsx workbook. libxlsxwriter writes the workbook's parts, the header
// rows and the small sheets (the extremes, the legend); the envelope sheet's rows, some
// 400,000 of them for the largest file, are written here as the sheet's XML straight into a
// scratch file, each number as the shortest text that reads back as its double (every
// six-byte real is a double exactly), and put into the sheet when the workbook is made anew
// (workbook_numbers.h), which also gives the library's own numbers their exact texts.
#include <fcntl.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/failure.h"
#include "cli/output_file.h"
#include "records/envelope_report.h"
#include "records/workbook_numbers.h"
#include "runtime/number_text.h"

namespace vortan::records {

using namespace cli;
using namespace formats;

/// The workbook as libxlsxwriter and the rows' XML make it. Every call of the library is
/// checked: the first failure is kept and reported by Finish, and nothing is written after
/// it.
class EnvelopeXlsx {
 public:
  EnvelopeXlsx();
  ~EnvelopeXlsx();
  EnvelopeXlsx(const EnvelopeXlsx&) = delete;
  EnvelopeXlsx& operator=(const EnvelopeXlsx&) = delete;
  /// path: where the library writes the workbook; rows: an open scratch file that takes the
  /// envelope sheet's rows as XML, to be put in by MakeWorkbookNumbersExact. False with
  /// error when the workbook cannot be begun.
  bool Open(const std::string& path, int rows, const EnvelopeSubject& subject,
            std::string& error);
  void BeginState(const EnvelopeState& state);
  void BeginBars(const EnvelopeBars& bars);
  void Bar(int bar, const BarEnvelope& envelope);
  void EndBars(const StructureEnvelope& extremes);
  /// Writes the small sheets and the whole file; false with error when anything failed.
  bool Finish(std::string& error);
  /// The envelope sheet's extent with its rows, "A1:J61".
  std::string RowsDimension() const;

 private:
  struct Book;
  std::unique_ptr<Book> book_;
};

namespace {

constexpr std::size_t kFlushAt = 1 << 20;
// The library opens a scratch file for each worksheet (in constant-memory mode) and, when it
// closes the workbook, the workbook's file and a scratch file for each part it writes: no
// more than this at once, with room to spare.
constexpr int kLibraryFiles = 8;

/// Whether kLibraryFiles more files can be open at once; false with errno when not. The
/// library reports a failure to open one on standard error and may be left in a state it
/// cannot close from, so it is not begun without them.
bool RoomForTheLibrarysFiles() {
  int fds[kLibraryFiles];
  int opened = 0;
  for (; opened < kLibraryFiles; ++opened)
    if ((fds[opened] = open("/dev/null", O_RDONLY | O_CLOEXEC)) < 0) break;
  const int error = errno;
  for (int i = 0; i < opened; ++i) close(fds[i]);
  errno = error;
  return opened == kLibraryFiles;
}
constexpr double kLargestWidth = 80;

/// The columns of the envelope sheet, in order.
enum class Column { BarGroup, Bar, End, Force, Kind, Value, Combination, F1, F2, F3, Group, Formula };

std::string ColumnName(lxw_col_t col) {
  std::string name;
  for (unsigned n = col + 1u; n > 0; n = (n - 1) / 26)
    name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
  return name;
}

/// The characters a value shows with 4 decimals.
std::size_t ShownWidth(const real6& x) {
  char text[kMaxReal6TextLength];
  return Real6ToChars(x, 4, text);
}

void AppendEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
}

}  // namespace

struct EnvelopeXlsx::Book {
  lxw_workbook* workbook = nullptr;
  lxw_worksheet* rows = nullptr;
  lxw_worksheet* structure = nullptr;
  lxw_worksheet* legend = nullptr;  ///< with a legend
  lxw_format* fixed4 = nullptr;
  lxw_format* heading = nullptr;
  const EnvelopeSubject* subject = nullptr;
  int rowsFd = -1;
  std::string xml;  ///< rows not yet written to rowsFd
  std::string fixedStyle;  ///< ' s="N"' of the 4-decimal format
  std::vector<Column> columns;
  std::vector<std::size_t> widths;  ///< the envelope sheet's, in characters
  std::vector<std::size_t> structureWidths;
  lxw_row_t nextRow = 1;
  lxw_row_t structureRow = 1;
  const EnvelopeBars* bars = nullptr;
  const EnvelopeState* state = nullptr;
  std::vector<std::string> stateNames;  ///< of the states fed, in order
  std::string firstError;

  bool Failed() const { return !firstError.empty(); }
  void Keep(lxw_error error) {
    if (error != LXW_NO_ERROR && firstError.empty()) firstError = LibraryMessage(error);
  }
  /// The library's workbook_close crashes on a workbook one of whose parts it failed to
  /// make; such a workbook is left to the end of the process.
  bool partMissing = false;

  template <typename T>
  T* Made(T* made) {
    if (made == nullptr) {
      partMissing = true;
      if (firstError.empty())
        firstError = errno != 0 ? SystemMessage(errno) : "the library could not make a part";
    }
    return made;
  }
  static std::string SystemMessage(int error) {
    std::string text = std::strerror(error);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && (text.size() < 2 || text[1] > 'Z'))
      text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
  }
  static std::string LibraryMessage(lxw_error error) {
    // The library makes its scratch files with tmpfile(): errno says why one failed.
    if ((error == LXW_ERROR_CREATING_TMPFILE || error == LXW_ERROR_CREATING_XLSX_FILE ||
         error == LXW_ERROR_ZIP_FILE_OPERATION) &&
        errno != 0)
      return SystemMessage(errno);
    return lxw_strerror(error);
  }

  void Text(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, const std::string& text,
            std::vector<std::size_t>& width, lxw_format* format = nullptr) {
    if (Failed()) return;
    Keep(worksheet_write_string(sheet, row, col, text.c_str(), format));
    Widen(width, col, text.size());
  }
  void Integer(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, int n,
               std::vector<std::size_t>& width) {
    if (Failed()) return;
    Keep(worksheet_write_number(sheet, row, col, n, nullptr));
    Widen(width, col, std::to_string(n).size());
  }
  void Value(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, const real6& x,
             std::vector<std::size_t>& width) {
    if (Failed()) return;
    Keep(worksheet_write_number(sheet, row, col, Real6ToDouble(x), fixed4));
    Widen(width, col, ShownWidth(x));
  }
  static void Widen(std::vector<std::size_t>& width, lxw_col_t col, std::size_t size) {
    if (width.size() <= col) width.resize(col + 1u, 0);
    width[col] = std::max(width[col], size);
  }
  void SetWidths(lxw_worksheet* sheet, const std::vector<std::size_t>& width) {
    for (lxw_col_t col = 0; col < width.size(); ++col)
      if (!Failed())
        Keep(worksheet_set_column(sheet, col, col,
                                  std::min(kLargestWidth, static_cast<double>(width[col]) + 2),
                                  nullptr));
  }
  /// The legend sheet's rows: every combination with a line of the legend, in order. The
  /// code's rows, named as they come to govern, are put state by state in the order the
  /// states were fed, and each state's in the order of their numbers.
  void WriteLegend() {
    if (legend == nullptr) return;
    std::vector<std::size_t> width;
    Text(legend, 0, 0, "combination", width, heading);
    Text(legend, 0, 1, "group", width, heading);
    Text(legend, 0, 2, "formula", width, heading);
    const std::vector<EnvelopeCombination>& combinations = subject->combinations;
    std::vector<std::size_t> listed;
    for (std::size_t k = 0; k < combinations.size(); ++k)
      if (combinations[k].entry != nullptr) listed.push_back(k);
    if (subject->codeRows) {
      auto stateOf = [&](std::size_t k) {
        return std::find(stateNames.begin(), stateNames.end(), combinations[k].entry->group) -
               stateNames.begin();
      };
      std::sort(listed.begin(), listed.end(), [&](std::size_t a, std::size_t b) {
        if (stateOf(a) != stateOf(b)) return stateOf(a) < stateOf(b);
        const std::string& x = combinations[a].label;
        const std::string& y = combinations[b].label;
        return x.size() != y.size() ? x.size() < y.size() : x < y;
      });
    }
    lxw_row_t row = 1;
    for (std::size_t k : listed) {
      const EnvelopeCombination& c = combinations[k];
      if (subject->PlainNumbers())
        Integer(legend, row, 0, subject->Number(static_cast<int>(k + 1)), width);
      else
        Text(legend, row, 0, c.label, width);
      Text(legend, row, 1, c.entry->group, width);
      Text(legend, row, 2, c.entry->formula, width);
      ++row;
    }
    worksheet_freeze_panes(legend, 1, 0);
    if (!Failed()) Keep(worksheet_autofilter(legend, 0, 0, row - 1, 2));
    SetWidths(legend, width);
  }
  void Flush() {
    if (xml.empty()) return;
    if (!Failed() && !cli::WriteAll(rowsFd, xml.data(), xml.size()))
      firstError = SystemMessage(errno);
    xml.clear();
  }

  // The envelope sheet's own cells. Every row has a cell in every column, in order, so the
  // cells need no reference of their own (the attribute r is optional): left out, it makes
  // the largest sheet a quarter smaller, and its workbook a third.
  void CellStart(std::string_view, lxw_col_t) { xml += "<c"; }
  void CellText(std::string_view ref, lxw_col_t col, std::string_view text) {
    CellStart(ref, col);
    xml += " t=\"inlineStr\"><is><t>";
    AppendEscaped(xml, text);
    xml += "</t></is></c>";
    Widen(widths, col, text.size());
  }
  void CellInteger(std::string_view ref, lxw_col_t col, int n) {
    CellStart(ref, col);
    char text[16];
    const auto end = std::to_chars(text, text + sizeof text, n).ptr;
    xml += "><v>";
    xml.append(text, end);
    xml += "</v></c>";
    Widen(widths, col, static_cast<std::size_t>(end - text));
  }
  void CellValue(std::string_view ref, lxw_col_t col, const real6& x) {
    CellStart(ref, col);
    xml += fixedStyle;
    xml += "><v>";
    char text[40];
    xml.append(text, std::to_chars(text, text + sizeof text, Real6ToDouble(x)).ptr);
    xml += "</v></c>";
    Widen(widths, col, ShownWidth(x));
  }
};

EnvelopeXlsx::EnvelopeXlsx() = default;

EnvelopeXlsx::~EnvelopeXlsx() {
  // A workbook not finished is closed all the same, to free it; the caller removes its file.
  if (book_ && book_->workbook != nullptr && !book_->partMissing) workbook_close(book_->workbook);
}

bool EnvelopeXlsx::Open(const std::string& path, int rows, const EnvelopeSubject& subject,
                        std::string& error) {
  book_ = std::make_unique<Book>();
  Book& b = *book_;
  b.subject = &subject;
  b.rowsFd = rows;
  if (!RoomForTheLibrarysFiles()) {
    error = Book::SystemMessage(errno);
    return false;
  }
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  errno = 0;
  b.workbook = b.Made(workbook_new_opt(path.c_str(), &options));
  if (b.workbook != nullptr) {
    b.fixed4 = b.Made(workbook_add_format(b.workbook));
    if (b.fixed4 != nullptr) format_set_num_format(b.fixed4, "0.0000");
    b.heading = b.Made(workbook_add_format(b.workbook));
    if (b.heading != nullptr) format_set_bold(b.heading);
    errno = 0;
    b.rows = b.Made(workbook_add_worksheet(b.workbook, "envelope"));
    errno = 0;
    if (!b.Failed()) b.structure = b.Made(workbook_add_worksheet(b.workbook, "structure"));
  }
  if (b.Failed()) {
    error = b.firstError;
    return false;
  }
  b.fixedStyle = " s=\"" + std::to_string(lxw_format_get_xf_index(b.fixed4)) + "\"";
  if (subject.barGroups) b.columns.push_back(Column::BarGroup);
  for (Column c : {Column::Bar, Column::End, Column::Force, Column::Kind, Column::Value,
                   Column::Combination, Column::F1, Column::F2, Column::F3})
    b.columns.push_back(c);
  if (subject.legend) {
    b.columns.push_back(Column::Group);
    b.columns.push_back(Column::Formula);
  }
  for (lxw_col_t col = 0; col < b.columns.size(); ++col) {
    std::string name;
    switch (b.columns[col]) {
      case Column::BarGroup: name = "bar_group"; break;
      case Column::Bar: name = "bar"; break;
      case Column::End: name = "end"; break;
      case Column::Force: name = "force"; break;
      case Column::Kind: name = "kind"; break;
      case Column::Value: name = "value"; break;
      case Column::Combination: name = "combination"; break;
      case Column::F1: name = subject.ForceLabel(0); break;
      case Column::F2: name = subject.ForceLabel(1); break;
      case Column::F3: name = subject.ForceLabel(2); break;
      case Column::Group: name = "group"; break;
      case Column::Formula: name = "formula"; break;
    }
    b.Text(b.rows, 0, col, name, b.widths, b.heading);
  }
  worksheet_freeze_panes(b.rows, 1, 0);
  worksheet_freeze_panes(b.structure, 1, 0);

  lxw_col_t col = 0;
  std::vector<std::string> names;
  if (subject.barGroups) names.push_back("bar_group");
  if (subject.legend) names.push_back("group");
  for (const char* name : {"force", "kind", "value", "bar", "end", "combination"})
    names.push_back(name);
  if (subject.legend) names.push_back("formula");
  for (const std::string& name : names) b.Text(b.structure, 0, col++, name, b.structureWidths, b.heading);

  // The legend sheet is the third; its rows are written as the workbook finishes, when every
  // combination has been named (the code's envelope names its rows as they come to govern).
  if (subject.legend) {
    errno = 0;
    if (!b.Failed()) b.legend = b.Made(workbook_add_worksheet(b.workbook, "legend"));
  }
  if (b.Failed()) {
    error = b.firstError;
    return false;
  }
  return true;
}

void EnvelopeXlsx::BeginState(const EnvelopeState& state) {
  book_->state = &state;
  book_->stateNames.push_back(state.name);
}
void EnvelopeXlsx::BeginBars(const EnvelopeBars& bars) { book_->bars = &bars; }

void EnvelopeXlsx::Bar(int bar, const BarEnvelope& envelope) {
  Book& b = *book_;
  if (b.Failed()) return;
  const EnvelopeSubject& s = *b.subject;
  char ref[16];
  for (int end = 0; end < kEnvelopeEnds; ++end) {
    for (int force = 0; force < kEnvelopeForces; ++force) {
      for (int kind = 0; kind < kEnvelopeKinds; ++kind) {
        const Extreme& extreme = envelope.extreme[end][force][kind];
        const EnvelopeCombination& c = s.Combination(extreme.combination);
        const lxw_row_t row = b.nextRow++;
        const std::string_view r(ref, static_cast<std::size_t>(
                                          std::to_chars(ref, ref + sizeof ref, row + 1).ptr - ref));
        b.xml += "<row r=\"";
        b.xml += r;
        b.xml += "\">";
        for (lxw_col_t col = 0; col < b.columns.size(); ++col) {
          switch (b.columns[col]) {
            case Column::BarGroup: b.CellText(r, col, b.bars->name); break;
            case Column::Bar: b.CellInteger(r, col, bar); break;
            case Column::End: b.CellInteger(r, col, end + 1); break;
            case Column::Force: b.CellText(r, col, s.ForceName(force)); break;
            case Column::Kind: b.CellText(r, col, kKindNames[kind]); break;
            case Column::Value:
              b.CellValue(r, col, extreme.forces[static_cast<std::size_t>(force)]);
              break;
            case Column::Combination:
              // A plain number where one file is enveloped, "PORT1:3" where several are.
              if (s.PlainNumbers())
                b.CellInteger(r, col, s.Number(extreme.combination));
              else
                b.CellText(r, col, c.label);
              break;
            case Column::F1: b.CellValue(r, col, extreme.forces[0]); break;
            case Column::F2: b.CellValue(r, col, extreme.forces[1]); break;
            case Column::F3: b.CellValue(r, col, extreme.forces[2]); break;
            case Column::Group:
              b.CellText(r, col, c.entry != nullptr ? c.entry->group : std::string());
              break;
            case Column::Formula:
              b.CellText(r, col, c.entry != nullptr ? c.entry->formula : std::string());
              break;
          }
        }
        b.xml += "</row>";
      }
    }
  }
  if (b.xml.size() >= kFlushAt) b.Flush();
}

void EnvelopeXlsx::EndBars(const StructureEnvelope& structure) {
  Book& b = *book_;
  const EnvelopeSubject& s = *b.subject;
  for (int force = 0; force < kEnvelopeForces; ++force) {
    for (int kind = 0; kind < kEnvelopeKinds; ++kind) {
      const StructureExtreme& e = structure.Get(force, kind);
      if (e.bar == 0) continue;
      const EnvelopeCombination& c = s.Combination(e.extreme.combination);
      const lxw_row_t row = b.structureRow++;
      lxw_col_t col = 0;
      if (s.barGroups) b.Text(b.structure, row, col++, b.bars->name, b.structureWidths);
      if (s.legend) b.Text(b.structure, row, col++, b.state->name, b.structureWidths);
      b.Text(b.structure, row, col++, s.ForceName(force), b.structureWidths);
      b.Text(b.structure, row, col++, kKindNames[kind], b.structureWidths);
      b.Value(b.structure, row, col++, e.extreme.forces[static_cast<std::size_t>(force)],
              b.structureWidths);
      b.Integer(b.structure, row, col++, e.bar, b.structureWidths);
      b.Integer(b.structure, row, col++, e.end, b.structureWidths);
      if (s.PlainNumbers())
        b.Integer(b.structure, row, col++, s.Number(e.extreme.combination), b.structureWidths);
      else
        b.Text(b.structure, row, col++, c.label, b.structureWidths);
      if (s.legend)
        b.Text(b.structure, row, col++, c.entry != nullptr ? c.entry->formula : "",
               b.structureWidths);
    }
  }
}

bool EnvelopeXlsx::Finish(std::string& error) {
  Book& b = *book_;
  b.Flush();
  b.WriteLegend();
  if (!b.Failed() && !RoomForTheLibrarysFiles()) b.firstError = Book::SystemMessage(errno);
  if (!b.Failed()) {
    b.Keep(worksheet_autofilter(b.rows, 0, 0, b.nextRow - 1,
                                static_cast<lxw_col_t>(b.columns.size() - 1)));
  }
  if (!b.Failed()) {
    b.Keep(worksheet_autofilter(b.structure, 0, 0, b.structureRow - 1,
                                static_cast<lxw_col_t>(b.structureWidths.size() - 1)));
  }
  b.SetWidths(b.rows, b.widths);
  b.SetWidths(b.structure, b.structureWidths);
  if (b.partMissing) {
    error = b.firstError;
    return false;
  }
  errno = 0;
  const lxw_error closed = workbook_close(b.workbook);
  b.workbook = nullptr;
  b.Keep(closed);
  if (b.Failed()) {
    error = b.firstError;
    return false;
  }
  return true;
}

std::string EnvelopeXlsx::RowsDimension() const {
  return "A1:" + ColumnName(static_cast<lxw_col_t>(book_->columns.size() - 1)) +
         std::to_string(book_->nextRow);
}

namespace {

constexpr const char* kScratch = "the workbook's scratch file";

/// "(too many open files)" of "cannot create a scratch file in (too many open files)".
std::string ReasonOf(const Failure& failure) {
  const std::size_t open = failure.problem.rfind('(');
  return open == std::string::npos ? "(" + failure.problem + ")" : failure.problem.substr(open);
}


/// The workbook form: the library's workbook in a scratch file, made anew with exact numbers
/// into a second one, which goes to the output.
class WorkbookForm final : public EnvelopeForm {
 public:
  WorkbookForm(const EnvelopeSubject& subject, EnvelopeOutput out)
      : out_(out.file), name_(out.name) {
    try {
      // libxlsxwriter writes the first by its name; libzip makes it anew with exact numbers
      // into the second, by way of the third with the worksheets' XML.
      for (auto* file : {&scratch_, &exact_, &sheets_, &rows_}) file->emplace(kScratch);
    } catch (const Failure& failure) {
      throw Failure("cannot write the workbook " + ReasonOf(failure), name_);
    }
    std::string why;
    if (!book_.Open(scratch_->path(), rows_->fd(), subject, why))
      throw Failure("cannot write the workbook (" + why + ")", name_);
  }
  void BeginState(const EnvelopeState& state) override { book_.BeginState(state); }
  void BeginBars(const EnvelopeBars& bars) override { book_.BeginBars(bars); }
  void Bar(int bar, const BarEnvelope& envelope) override { book_.Bar(bar, envelope); }
  void EndBars(const StructureEnvelope& extremes) override { book_.EndBars(extremes); }
  void EndState() override {}
  void Finish() override {
    std::string why;
    if (!book_.Finish(why)) throw Failure("cannot write the workbook (" + why + ")", name_);
    SheetRows inserted{"xl/worksheets/sheet1.xml", rows_->fd(), book_.RowsDimension()};
    if (!MakeWorkbookNumbersExact(scratch_->fd(), exact_->fd(), sheets_->fd(), why, &inserted))
      throw Failure("cannot write the workbook (" + why + ")", name_);
    exact_->CopyTo(out_);
  }

 private:
  cli::OutputFile& out_;
  const std::string name_;
  std::optional<ScratchFile> scratch_, exact_, sheets_, rows_;
  EnvelopeXlsx book_;  // closed before its scratch files
};

}  // namespace

std::unique_ptr<EnvelopeForm> MakeEnvelopeXlsx(const EnvelopeSubject& subject, const CsvForm&,
                                               EnvelopeOutput out) {
  return std::make_unique<WorkbookForm>(subject, out);
}

}  // namespace vortan::records
