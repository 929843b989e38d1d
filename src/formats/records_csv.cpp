#include "formats/records_csv.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/letter_case.h"
#include "runtime/number_text.h"

namespace vortan::formats {

namespace {

constexpr RecordLayout kResultLayout{sizeof(ResultRecord), kResultSlots, "case"};
constexpr RecordLayout kCombinedLayout{sizeof(CombinedRecord), kCombinedSlots, "combination"};

constexpr const char* kGroupNames[kRecordGroups] = {"Fx1", "Fy1", "Mz1", "Fx2", "Fy2", "Mz2"};

bool EndsWithIgnoringCase(std::string_view text, std::string_view end) {
  return text.size() >= end.size() &&
         SameIgnoringAsciiCase(text.substr(text.size() - end.size()), end);
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

bool ParseRawValue(std::string_view field, real6& value) {
  if (field.size() != 12) return false;
  for (char c : field)
    if (HexDigitValue(c) < 0) return false;
  for (std::size_t i = 0; i < 6; ++i)
    value.bytes[i] = static_cast<std::uint8_t>(HexDigitValue(field[2 * i]) * 16 +
                                               HexDigitValue(field[2 * i + 1]));
  return true;
}

/// A plain decimal [sign]digits[.digits] as its significant digits and a power of ten:
/// "-56208175793000000000000000000000000.0000" is -56208175793 x 10^24. dump writes values
/// of up to 39 integer digits and 11 decimals, whose digits read one after the other
/// overflow; they have at most 11 significant digits, and the trailing zeros go into the
/// power. Beyond 24 significant digits (a hand-written value) the rest are dropped, far below
/// the six-byte real's precision.
struct Significant {
  std::string sign;    ///< "" or "-"
  std::string digits;  ///< without leading or trailing zeros; empty for zero
  int exponent = 0;

  std::string Text() const {
    return digits.empty() ? "0" : sign + digits + "E" + std::to_string(exponent);
  }
  /// The same value halved: the digits times 5, and one power of ten less.
  Significant Half() const {
    Significant half = *this;
    int carry = 0;
    for (auto d = half.digits.rbegin(); d != half.digits.rend(); ++d) {
      const int v = (*d - '0') * 5 + carry;
      *d = static_cast<char>('0' + v % 10);
      carry = v / 10;
    }
    if (carry != 0) half.digits.insert(half.digits.begin(), static_cast<char>('0' + carry));
    --half.exponent;
    return half;
  }
};

bool ToSignificant(std::string_view field, Significant& out) {
  out = Significant{};
  std::size_t pos = 0;
  if (pos < field.size() && (field[pos] == '+' || field[pos] == '-'))
    out.sign = field[pos++] == '-' ? "-" : "";
  int integerDigits = 0, fractionDigits = 0;
  bool point = false;
  for (; pos < field.size(); ++pos) {
    const char c = field[pos];
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      (point ? fractionDigits : integerDigits)++;
      if (out.digits.empty() && c == '0') {
        if (point) --out.exponent;
      } else if (out.digits.size() < 24) {
        out.digits += c;
        if (point) --out.exponent;
      } else if (!point) {
        ++out.exponent;
      }
    } else {
      return false;
    }
  }
  if (integerDigits == 0 || (point && fractionDigits == 0)) return false;
  while (!out.digits.empty() && out.digits.back() == '0') {
    out.digits.pop_back();
    ++out.exponent;
  }
  return true;
}

/// A value as the program reads it, or as a raw value; failing those, a plain decimal read
/// by its significant digits, and one of the top binary power (from 2^126 on, which the
/// program's multiplication cannot reach though the number holds it) as its half, doubled.
bool ParseValue(std::string_view field, real6& value) {
  if (ParseRawValue(field, value) || TextToReal6(field, value)) return true;
  Significant significant;
  if (!ToSignificant(field, significant)) return false;
  if (TextToReal6(significant.Text(), value)) return true;
  if (!TextToReal6(significant.Half().Text(), value) || value.bytes[0] == 0xFF) return false;
  ++value.bytes[0];  // twice the value, exactly
  return true;
}

/// A field of a row as read: the text between the separators, blanks around it dropped, or
/// the text inside its double quotes (a doubled quote in it standing for one).
struct CsvField {
  std::string text;
  bool quoted = false;
};

bool IsBlank(char c, char separator) { return (c == ' ' || c == '\t') && c != separator; }

/// The fields of line between separators that do not stand inside double quotes; false with
/// why for a quote not closed or text after a closing quote.
bool SplitFields(std::string_view line, char separator, std::vector<CsvField>& fields,
                 std::string& why) {
  fields.clear();
  const std::size_t n = line.size();
  for (std::size_t i = 0;;) {
    CsvField field;
    while (i < n && IsBlank(line[i], separator)) ++i;
    if (i < n && line[i] == '"') {
      field.quoted = true;
      for (++i;; ++i) {
        if (i >= n) {
          why = "field " + std::to_string(fields.size() + 1) + ": the quote is not closed";
          return false;
        }
        if (line[i] == '"') {
          if (i + 1 < n && line[i + 1] == '"') {
            field.text += '"';
            ++i;
            continue;
          }
          ++i;
          break;
        }
        field.text += line[i];
      }
      while (i < n && IsBlank(line[i], separator)) ++i;
      if (i < n && line[i] != separator) {
        why = "field " + std::to_string(fields.size() + 1) + ": text after its closing quote";
        return false;
      }
      field.text = std::string(Trim(field.text));
    } else {
      const std::size_t stop = std::min(line.find(separator, i), n);
      field.text = std::string(Trim(line.substr(i, stop - i)));
      i = stop;
    }
    fields.push_back(std::move(field));
    if (i >= n) return true;
    ++i;  // the separator
  }
}

bool ParseNumber(std::string_view field, int low, int high, int& value) {
  std::int32_t n = 0;
  if (!TextToInteger(field, n) || n < low || n > high) return false;
  value = n;
  return true;
}

std::size_t Offset(const RecordLayout& layout, int group, int slot) {
  return static_cast<std::size_t>(group * layout.slots + slot) * 6;
}

}  // namespace

const RecordLayout& LayoutOf(RecordKind kind) {
  return kind == RecordKind::Result ? kResultLayout : kCombinedLayout;
}

bool RecordKindFromName(std::string_view path, RecordKind& kind) {
  if (EndsWithIgnoringCase(path, ".f3f")) {
    kind = RecordKind::Result;
    return true;
  }
  if (EndsWithIgnoringCase(path, ".cbn")) {
    kind = RecordKind::Combined;
    return true;
  }
  return false;
}

real6 RecordValue(const std::uint8_t* record, const RecordLayout& layout, int group, int slot) {
  real6 value;
  std::memcpy(value.bytes.data(), record + Offset(layout, group, slot), 6);
  return value;
}

void SetRecordValue(std::uint8_t* record, const RecordLayout& layout, int group, int slot,
                    real6 value) {
  std::memcpy(record + Offset(layout, group, slot), value.bytes.data(), 6);
}

bool CsvSeparatorAllowed(char separator) {
  return separator == ',' || separator == ';' || separator == '|' || separator == '\t';
}

void CsvNumber(std::string& out, std::string_view number, const CsvForm& form) {
  std::size_t start = out.size();
  out += number;
  if (form.decimalComma)
    for (std::size_t i = start; i < out.size(); ++i)
      if (out[i] == '.') out[i] = ',';
}

std::string CsvHeader(RecordKind kind, const CsvForm& form) {
  std::string out(form.byteOrderMark ? kUtf8ByteOrderMark : "");
  out += "bar";
  out += form.separator;
  out += LayoutOf(kind).slotName;
  for (const char* name : kGroupNames) {
    out += form.separator;
    out += name;
  }
  out += '\n';
  return out;
}

std::string CsvRows(RecordKind kind, int bar, const std::uint8_t* record, int slotCount,
                    int decimals, bool hex, const CsvForm& form) {
  const RecordLayout& layout = LayoutOf(kind);
  std::string out;
  char text[kMaxReal6TextLength];
  for (int slot = 0; slot < slotCount && slot < layout.slots; ++slot) {
    out += IntegerToText(bar);
    out += form.separator;
    out += IntegerToText(slot + 1);
    for (int group = 0; group < kRecordGroups; ++group) {
      real6 value = RecordValue(record, layout, group, slot);
      out += form.separator;
      if (hex) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        for (std::uint8_t b : value.bytes) {
          out += kDigits[b >> 4];
          out += kDigits[b & 15];
        }
      } else {
        const std::size_t length = Real6ToChars(value, decimals, text);
        // Twelve digits alone would read back as a value's six bytes: such an integer (at 0
        // decimals, from 100000000000 to 999999999999) gets a plus sign.
        if (decimals == 0 && length == 12 && text[0] != '-') out += '+';
        CsvNumber(out, std::string_view(text, length), form);
      }
    }
    out += '\n';
  }
  return out;
}

CsvRecordsReader::CsvRecordsReader(RecordKind kind) : kind_(kind) {}

bool CsvRecordsReader::Row(std::string_view text, bool& isRow, CsvRow& row,
                           std::string& error) {
  const RecordLayout& layout = LayoutOf(kind_);
  isRow = false;
  const std::uint32_t lineNumber = ++lineNumber_;
  auto fail = [&](const std::string& why) {
    error = "line " + std::to_string(lineNumber) + ": " + why;
    return false;
  };
  {
    std::string_view line = Trim(text);
    if (line.substr(0, kUtf8ByteOrderMark.size()) == kUtf8ByteOrderMark)
      line = Trim(line.substr(kUtf8ByteOrderMark.size()));
    if (line.empty() || line.front() == '#') return true;  // a blank or a comment line
    if (line.front() == '"') {
      if (SameIgnoringAsciiCase(line.substr(1, 3), "bar")) return true;
    } else if (SameIgnoringAsciiCase(line.substr(0, 3), "bar")) {
      return true;
    }

    // The separator is the first of ';', '|', tab and ',' that splits the line into a row's
    // fields (a tab may also be a blank beside a comma); failing all, ','.
    char separator = ',';
    std::vector<CsvField> fields;
    std::string why;
    bool split = false;
    for (char candidate : {';', '|', '\t', ','}) {
      if (line.find(candidate) == std::string_view::npos) continue;
      split = SplitFields(line, candidate, fields, why);
      separator = candidate;
      if (split && fields.size() == 2 + kRecordGroups) break;
    }
    if (!split || fields.size() != 2 + kRecordGroups) {
      separator = ',';
      if (!SplitFields(line, ',', fields, why)) return fail(why);
    }
    if (fields.size() != 2 + kRecordGroups)
      return fail("expected 8 fields (bar," + std::string(layout.slotName) +
                  ",Fx1,Fy1,Mz1,Fx2,Fy2,Mz2), found " + std::to_string(fields.size()));
    int bar = 0, slot = 0;
    if (!ParseNumber(fields[0].text, 1, kMaxBar, bar))
      return fail("bar number \"" + fields[0].text + "\" is not 1 to " +
                  std::to_string(kMaxBar));
    if (!ParseNumber(fields[1].text, 1, layout.slots, slot))
      return fail(std::string(layout.slotName) + " number \"" + fields[1].text +
                  "\" is not 1 to " + std::to_string(layout.slots));
    const std::size_t at = static_cast<std::size_t>(bar - 1) * layout.slots + (slot - 1);
    if (at >= firstLine_.size())
      firstLine_.resize(static_cast<std::size_t>(bar) * layout.slots, 0);
    if (firstLine_[at] != 0)
      return fail("bar " + std::to_string(bar) + " " + layout.slotName + " " +
                  std::to_string(slot) + " was already given on line " +
                  std::to_string(firstLine_[at]));
    for (int group = 0; group < kRecordGroups; ++group) {
      real6 value;
      const CsvField& given = fields[static_cast<std::size_t>(2 + group)];
      std::string_view field = given.text;
      std::string pointed;
      // A comma that cannot be the separator is a decimal comma: with another separator, or
      // inside quotes ("128,8420", as a spreadsheet with a decimal comma quotes it).
      if ((separator != ',' || given.quoted) && field.find(',') != std::string_view::npos) {
        pointed.assign(field);
        for (char& c : pointed)
          if (c == ',') c = '.';
      }
      if (!ParseValue(pointed.empty() ? field : std::string_view(pointed), value))
        return fail("field " + std::to_string(3 + group) + " \"" + std::string(field) +
                    "\" is not a number");
      row.values[group] = value;
    }
    firstLine_[at] = lineNumber;
    row.bar = bar;
    row.slot = slot - 1;
    isRow = true;
  }
  return true;
}

bool CsvRecordsReader::Line(std::string_view text, std::string& error) {
  bool isRow = false;
  CsvRow row;
  if (!Row(text, isRow, row, error)) return false;
  if (isRow) {
    const RecordLayout& layout = LayoutOf(kind_);
    std::vector<std::uint8_t>& record = bars_[row.bar];
    record.resize(layout.recordSize);
    for (int group = 0; group < kRecordGroups; ++group)
      SetRecordValue(record.data(), layout, group, row.slot, row.values[group]);
  }
  return true;
}

void CsvRecordsReader::Finish(std::vector<std::uint8_t>& image) const {
  const RecordLayout& layout = LayoutOf(kind_);
  const auto& bars = bars_;
  int maxBar = bars.empty() ? 0 : bars.rbegin()->first;
  image.assign(static_cast<std::size_t>(maxBar + 1) * layout.recordSize, 0);
  for (const auto& [bar, record] : bars)
    std::memcpy(image.data() + static_cast<std::size_t>(bar) * layout.recordSize, record.data(),
                layout.recordSize);
}

bool ParseCsvRecords(RecordKind kind, std::string_view text, std::vector<std::uint8_t>& image,
                     std::string& error) {
  CsvRecordsReader reader(kind);
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    if (!reader.Line(text.substr(0, end), error)) return false;
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  reader.Finish(image);
  return true;
}

}  // namespace vortan::formats
