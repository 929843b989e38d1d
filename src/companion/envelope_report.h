#pragma once
// The forms of an envelope: a printable text report in the listing's style, CSV rows and an
// xlsx workbook. Each is fed the bars in order, then the whole structure's extremes.
#include <memory>
#include <string>
#include <vector>

#include "companion/envelope.h"
#include "companion/legend.h"
#include "runtime/records_csv.h"

namespace vortan {

/// What an envelope is of, for its headings.
struct EnvelopeSubject {
  std::string fileName;           ///< the combined result file's name, as given (UTF-8)
  int barCount = 0;
  int combinationCount = 0;       ///< N: combinations 1..N are in the file
  std::vector<int> combinations;  ///< those enveloped, ascending
  std::string group;              ///< the group enveloped; empty for all
  const Legend* legend = nullptr;
};

/// Text and CSV append their bytes to out, which the caller writes on whenever it likes.
class EnvelopeText {
 public:
  /// The first page's caption and heading, the legend's block, the bar section's heading.
  EnvelopeText(const EnvelopeSubject& subject, std::string& out);
  void Bar(int bar, const BarEnvelope& envelope);
  /// The structure's extremes, then the closing form feed.
  void Finish(const StructureEnvelope& structure);

 private:
  void StartPage();
  void Line(std::string_view text);
  void Heading();

  const EnvelopeSubject& subject_;
  std::string& out_;
  std::string caption_;
  int page_ = 0;
  int lines_ = 0;  ///< lines on the page so far
};

/// Rows bar,end,force,kind,value,combination,Fx,Fy,Mz: per bar, end 1 then 2, Fx, Fy, Mz,
/// max then min.
class EnvelopeCsv {
 public:
  EnvelopeCsv(const CsvForm& form, std::string& out);
  void Bar(int bar, const BarEnvelope& envelope);

 private:
  CsvForm form_;
  std::string& out_;
};

/// An xlsx workbook at path: a sheet "envelope" of the CSV's rows, a sheet "structure" of the
/// whole structure's extremes and, with a legend, a sheet "legend". Numbers are numeric
/// cells shown with 4 decimals.
class EnvelopeXlsx {
 public:
  EnvelopeXlsx();
  ~EnvelopeXlsx();
  /// False with error when the workbook cannot be begun.
  bool Open(const std::string& path, const EnvelopeSubject& subject, std::string& error);
  void Bar(int bar, const BarEnvelope& envelope);
  /// Writes the structure's sheet and the whole file; false with error when it fails.
  bool Finish(const StructureEnvelope& structure, std::string& error);

 private:
  struct Book;
  std::unique_ptr<Book> book_;
};

}  // namespace vortan
