#pragma once
// The text form of result files (.F3F) and combined result files (.CBN) used by the
// vortan-records tool: a header line, then one row per bar and slot,
//   bar,case,Fx1,Fy1,Mz1,Fx2,Fy2,Mz2           (result file: slots are load cases 1..8)
//   bar,combination,Fx1,Fy1,Mz1,Fx2,Fy2,Mz2    (combined result file: combinations 1..50)
// A value is fixed-point text, or 12 hexadecimal digits giving its six bytes in file order.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "formats/record_layout.h"
#include "runtime/real6.h"

namespace vortan::formats {

enum class RecordKind { Result, Combined };

struct RecordLayout {
  std::size_t recordSize;  ///< sizeof(ResultRecord) or sizeof(CombinedRecord)
  int slots;               ///< kResultSlots or kCombinedSlots per group
  const char* slotName;    ///< "case" or "combination"
};


const RecordLayout& LayoutOf(RecordKind kind);
/// By the extension, whatever its case: .F3F or .CBN; false for any other name.
bool RecordKindFromName(std::string_view path, RecordKind& kind);

/// The value of group (0..5) in slot (0-based); groups are stored one after the other.
real6 RecordValue(const std::uint8_t* record, const RecordLayout& layout, int group, int slot);
void SetRecordValue(std::uint8_t* record, const RecordLayout& layout, int group, int slot,
                    real6 value);

/// How a spreadsheet wants its CSV: the field separator, the decimal mark of the values, and
/// whether the text begins with the UTF-8 byte order mark. The default is plain CSV:
/// "1,1,128.8420"; {';', true} gives "1;1;128,8420", which comma-decimal spreadsheets read.
struct CsvForm {
  char separator = ',';
  bool decimalComma = false;
  bool byteOrderMark = false;
};
inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
/// The separators a CsvForm may have: ',' ';' '|' and tab. A decimal comma needs one other
/// than ','.
bool CsvSeparatorAllowed(char separator);
/// A number text in the form: the decimal point becomes a comma when the form says so.
void CsvNumber(std::string& out, std::string_view number, const CsvForm& form);

/// The header line, with the byte order mark before it when the form has one.
std::string CsvHeader(RecordKind kind, const CsvForm& form = {});
/// The rows of one bar for slots 1..slotCount; values with decimals (0..11) or, with hex,
/// as the six bytes in upper-case hexadecimal ("810000000000" for 1.0).
std::string CsvRows(RecordKind kind, int bar, const std::uint8_t* record, int slotCount,
                    int decimals, bool hex, const CsvForm& form = {});

/// Reads rows into a whole file image: records 0 to the highest bar given, everything not
/// given zero. Blank lines and lines beginning with "bar" are skipped, and a byte order mark
/// at the start of a line. Every form CsvRows writes reads back: a line is split at the
/// first of ';', '|', tab and ',' that gives a row's fields (a tab beside a comma is a
/// blank), and with any separator but ',' a comma in a value is its decimal point. A field of exactly 12 hexadecimal digits is a raw value; any other is a
/// decimal number read as the program reads one. On failure returns false and error says which line and why.
bool ParseCsvRecords(RecordKind kind, std::string_view text, std::vector<std::uint8_t>& image,
                     std::string& error);

/// One row read: its bar (1..kMaxBar), its slot (0-based) and its six values.
struct CsvRow {
  int bar = 0;
  int slot = 0;
  real6 values[kRecordGroups];
};

/// The same a line at a time, for rows that come as they are read: Line takes each line
/// without its LF (false, error set, as ParseCsvRecords), Finish makes the image. Row reads
/// a line without keeping it: true with isRow and row set for a row, isRow false for a line
/// that is none; a (bar, slot) given twice is an error naming the line it was first given on.
class CsvRecordsReader {
 public:
  explicit CsvRecordsReader(RecordKind kind);
  bool Row(std::string_view line, bool& isRow, CsvRow& row, std::string& error);
  bool Line(std::string_view line, std::string& error);
  void Finish(std::vector<std::uint8_t>& image) const;

 private:
  RecordKind kind_;
  std::map<int, std::vector<std::uint8_t>> bars_;
  // The line each (bar, slot) was first given on, 0 for none, at (bar - 1) * slots + slot - 1;
  // as long as the highest bar given needs.
  std::vector<std::uint32_t> firstLine_;
  std::uint32_t lineNumber_ = 0;
};

}  // namespace vortan::formats
