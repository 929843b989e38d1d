// The envelope as an xlsx workbook, by libxlsxwriter in its constant-memory mode: every row
// is written out as soon as it is complete, so the memory stays flat in the bar count. The
// library writes a number as the C library's "%.16G" of the double it is given, in the
// process's locale: the companions never leave the "C" locale, so the point stays a point.
// Sixteen significant digits are within half a unit of the 16th digit of the exact value, but
// do not always pin the double itself (that takes 17): the command then makes the workbook
// anew with exact number texts (workbook_numbers.h).
#include <xlsxwriter.h>

#include "companion/envelope_report.h"

namespace vortan {

struct EnvelopeXlsx::Book {
  lxw_workbook* workbook = nullptr;
  lxw_worksheet* rows = nullptr;
  lxw_worksheet* structure = nullptr;
  lxw_format* fixed4 = nullptr;
  const EnvelopeSubject* subject = nullptr;
  lxw_row_t nextRow = 1;
  lxw_error firstError = LXW_NO_ERROR;

  void Keep(lxw_error error) {
    if (firstError == LXW_NO_ERROR) firstError = error;
  }
  void Text(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, const std::string& text) {
    Keep(worksheet_write_string(sheet, row, col, text.c_str(), nullptr));
  }
  void Integer(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, int n) {
    Keep(worksheet_write_number(sheet, row, col, n, nullptr));
  }
  void Value(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, const real6& x) {
    Keep(worksheet_write_number(sheet, row, col, Real6ToDouble(x), fixed4));
  }
  std::string GroupOf(int combination) const {
    if (subject->legend == nullptr) return {};
    const LegendEntry* entry = subject->legend->Find(combination);
    return entry == nullptr ? std::string() : entry->group;
  }
};

EnvelopeXlsx::EnvelopeXlsx() = default;

EnvelopeXlsx::~EnvelopeXlsx() {
  // A workbook not finished is closed all the same, to free it; the caller removes its file.
  if (book_ && book_->workbook != nullptr) workbook_close(book_->workbook);
}

bool EnvelopeXlsx::Open(const std::string& path, const EnvelopeSubject& subject,
                        std::string& error) {
  book_ = std::make_unique<Book>();
  book_->subject = &subject;
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  book_->workbook = workbook_new_opt(path.c_str(), &options);
  if (book_->workbook == nullptr) {
    error = "cannot begin the workbook";
    return false;
  }
  Book& b = *book_;
  b.fixed4 = workbook_add_format(b.workbook);
  format_set_num_format(b.fixed4, "0.0000");
  b.rows = workbook_add_worksheet(b.workbook, "envelope");
  b.structure = workbook_add_worksheet(b.workbook, "structure");
  lxw_col_t col = 0;
  for (const char* name :
       {"bar", "end", "force", "kind", "value", "combination", "Fx", "Fy", "Mz"})
    b.Text(b.rows, 0, col++, name);
  if (subject.legend != nullptr) {
    b.Text(b.rows, 0, col, "group");
    lxw_worksheet* legend = workbook_add_worksheet(b.workbook, "legend");
    b.Text(legend, 0, 0, "combination");
    b.Text(legend, 0, 1, "group");
    b.Text(legend, 0, 2, "formula");
    lxw_row_t row = 1;
    for (int combination : subject.combinations) {
      const LegendEntry* entry = subject.legend->Find(combination);
      if (entry == nullptr) continue;
      b.Integer(legend, row, 0, combination);
      b.Text(legend, row, 1, entry->group);
      b.Text(legend, row, 2, entry->formula);
      ++row;
    }
  }
  if (b.firstError != LXW_NO_ERROR) {
    error = lxw_strerror(b.firstError);
    return false;
  }
  return true;
}

void EnvelopeXlsx::Bar(int bar, const BarEnvelope& envelope) {
  Book& b = *book_;
  for (int end = 0; end < kEnvelopeEnds; ++end) {
    for (int force = 0; force < kEnvelopeForces; ++force) {
      for (int kind = 0; kind < kEnvelopeKinds; ++kind) {
        const Extreme& extreme = envelope.extreme[end][force][kind];
        const lxw_row_t row = b.nextRow++;
        b.Integer(b.rows, row, 0, bar);
        b.Integer(b.rows, row, 1, end + 1);
        b.Text(b.rows, row, 2, kForceNames[force]);
        b.Text(b.rows, row, 3, kKindNames[kind]);
        b.Value(b.rows, row, 4, extreme.forces[static_cast<std::size_t>(force)]);
        b.Integer(b.rows, row, 5, extreme.combination);
        for (lxw_col_t k = 0; k < kEnvelopeForces; ++k)
          b.Value(b.rows, row, static_cast<lxw_col_t>(6 + k), extreme.forces[k]);
        if (b.subject->legend != nullptr) {
          const std::string group = b.GroupOf(extreme.combination);
          if (!group.empty()) b.Text(b.rows, row, 9, group);
        }
      }
    }
  }
}

bool EnvelopeXlsx::Finish(const StructureEnvelope& structure, std::string& error) {
  Book& b = *book_;
  lxw_col_t col = 0;
  for (const char* name : {"force", "kind", "value", "bar", "end", "combination"})
    b.Text(b.structure, 0, col++, name);
  if (b.subject->legend != nullptr) b.Text(b.structure, 0, col, "group");
  lxw_row_t row = 1;
  for (int force = 0; force < kEnvelopeForces; ++force) {
    for (int kind = 0; kind < kEnvelopeKinds; ++kind) {
      const StructureExtreme& e = structure.Get(force, kind);
      if (e.bar == 0) continue;
      b.Text(b.structure, row, 0, kForceNames[force]);
      b.Text(b.structure, row, 1, kKindNames[kind]);
      b.Value(b.structure, row, 2, e.extreme.forces[static_cast<std::size_t>(force)]);
      b.Integer(b.structure, row, 3, e.bar);
      b.Integer(b.structure, row, 4, e.end);
      b.Integer(b.structure, row, 5, e.extreme.combination);
      const std::string group = b.GroupOf(e.extreme.combination);
      if (!group.empty()) b.Text(b.structure, row, 6, group);
      ++row;
    }
  }
  lxw_error closed = workbook_close(b.workbook);
  b.workbook = nullptr;
  b.Keep(closed);
  if (b.firstError != LXW_NO_ERROR) {
    error = lxw_strerror(b.firstError);
    return false;
  }
  return true;
}

}  // namespace vortan
