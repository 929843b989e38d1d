/*
 * Converts between fixed-size binary records of six-byte reals and CSV text with one row per bar
 * and slot. Writing goes through CsvHeader and CsvRows, which take their columns from the same
 * layout table that the reader checks rows against. Reading goes through CsvRecordsReader: Line is
 * fed one text line at a time and gathers records by bar, then Finish lays them out as one file
 * image. ParseCsvRecords drives both over a whole text and stops at the first line refused. Bars
 * and slots count from 1 in the text, while slots count from 0 inside a record.
 */
#include "runtime/records_csv.h"

#include <cstring>
#include <map>

#include "platform/letter_case.h"
#include "runtime/number_text.h"

namespace vortan {

namespace {

constexpr RecordLayout kResultLayout{sizeof(ResultRecord), kResultSlots, "case"};
constexpr RecordLayout kCombinedLayout{sizeof(CombinedRecord), kCombinedSlots, "combination"};

// Column order in the text and group order in the record are the same; reordering these names
// would mislabel stored values.
constexpr const char* kGroupNames[kRecordGroups] = {"Fx1", "Fy1", "Mz1", "Fx2", "Fy2", "Mz2"};

// The size test must come first, since the subtraction would wrap around for a text shorter than
// the ending.
bool EndsWithIgnoringCase(std::string_view text, std::string_view end) {
  return text.size() >= end.size() &&
         SameIgnoringAsciiCase(text.substr(text.size() - end.size()), end);
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // A carriage return is dropped only at the end, so lines ending in CR LF read like those ending
  // in LF.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Twelve hex digits give the six bytes in stored order, so 810000000000 is 1.0 (exponent byte
// 0x81, fraction zero). The digits are all checked before value is touched.
bool ParseRawValue(std::string_view field, real6& value) {
  if (field.size() != 12) return false;
  for (char c : field)
    if (HexDigitValue(c) < 0) return false;
  for (std::size_t i = 0; i < 6; ++i)
    value.bytes[i] = static_cast<std::uint8_t>(HexDigitValue(field[2 * i]) * 16 +
                                               HexDigitValue(field[2 * i + 1]));
  return true;
}

// The raw form is tried first, so a field of exactly twelve digits is taken as bytes even if it
// would also read as a decimal number.
bool ParseValue(std::string_view field, real6& value) {
  return ParseRawValue(field, value) || TextToReal6(field, value);
}

bool ParseNumber(std::string_view field, int low, int high, int& value) {
  std::int32_t n = 0;
  if (!TextToInteger(field, n) || n < low || n > high) return false;
  value = n;
  return true;
}

// Values lie group by group, all slots of one group together. With 10 slots, group 2 slot 3 is
// value 23, at byte 138. Neither index is checked here.
std::size_t Offset(const RecordLayout& layout, int group, int slot) {
  return static_cast<std::size_t>(group * layout.slots + slot) * 6;
}

}  // namespace

const RecordLayout& LayoutOf(RecordKind kind) {
  return kind == RecordKind::Result ? kResultLayout : kCombinedLayout;
}

// Leaves kind unchanged when the ending is not known.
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
  // Only the text appended here is changed; points already in out stay as they are.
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
  // A slotCount above the layout's slots is cut to it, which keeps the reads inside the record.
  for (int slot = 0; slot < slotCount && slot < layout.slots; ++slot) {
    out += IntegerToText(bar);
    out += form.separator;
    out += IntegerToText(slot + 1);
    for (int group = 0; group < kRecordGroups; ++group) {
      real6 value = RecordValue(record, layout, group, slot);
      out += form.separator;
      // Raw digits hold no decimal point, so they skip CsvNumber, and decimals has no effect on
      // them.
      if (hex) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        for (std::uint8_t b : value.bytes) {
          out += kDigits[b >> 4];
          out += kDigits[b & 15];
        }
      } else {
        CsvNumber(out, std::string_view(text, Real6ToChars(value, decimals, text)), form);
      }
    }
    out += '\n';
  }
  return out;
}

CsvRecordsReader::CsvRecordsReader(RecordKind kind) : kind_(kind) {}

bool CsvRecordsReader::Line(std::string_view text, std::string& error) {
  const RecordLayout& layout = LayoutOf(kind_);
  auto& bars = bars_;
  auto& seenOn = seenOn_;
  // Counted before blank and heading lines are skipped, so error messages match the line's place
  // in the text.
  const int lineNumber = ++lineNumber_;
  auto fail = [&](const std::string& why) {
    error = "line " + std::to_string(lineNumber) + ": " + why;
    return false;
  };
  {
    std::string_view line = Trim(text);
    if (line.substr(0, kUtf8ByteOrderMark.size()) == kUtf8ByteOrderMark)
      line = Trim(line.substr(kUtf8ByteOrderMark.size()));
    if (line.empty()) return true;
    if (SameIgnoringAsciiCase(line.substr(0, 3), "bar")) return true;

    // The separator is the first of ';', '|', tab and ',' that splits the line into a row's
    // fields (a tab may also be a blank beside a comma); failing all, ','.
    auto split = [&](char separator) {
      std::vector<std::string_view> fields;
      for (std::size_t start = 0;;) {
        std::size_t stop = line.find(separator, start);
        // On the last field stop is npos; the huge length is then clipped by substr to the rest of
        // the line.
        fields.push_back(Trim(line.substr(start, stop - start)));
        if (stop == std::string_view::npos) break;
        start = stop + 1;
      }
      return fields;
    };
    char separator = ',';
    std::vector<std::string_view> fields;
    // The comma comes last because it may be a decimal comma: 1;2;3,5;0;0;0;0;0 splits into eight
    // fields at the semicolons before commas are tried.
    for (char candidate : {';', '|', '\t', ','}) {
      if (line.find(candidate) == std::string_view::npos) continue;
      fields = split(candidate);
      separator = candidate;
      if (fields.size() == 2 + kRecordGroups) break;
    }
    // Splitting by comma again makes the field count in the message independent of which candidate
    // was tried last.
    if (fields.size() != 2 + kRecordGroups) {
      separator = ',';
      fields = split(',');
    }
    if (fields.size() != 2 + kRecordGroups)
      return fail("expected 8 fields (bar," + std::string(layout.slotName) +
                  ",Fx1,Fy1,Mz1,Fx2,Fy2,Mz2), found " + std::to_string(fields.size()));
    int bar = 0, slot = 0;
    if (!ParseNumber(fields[0], 1, kMaxBar, bar))
      return fail("bar number \"" + std::string(fields[0]) + "\" is not 1 to " +
                  std::to_string(kMaxBar));
    if (!ParseNumber(fields[1], 1, layout.slots, slot))
      return fail(std::string(layout.slotName) + " number \"" + std::string(fields[1]) +
                  "\" is not 1 to " + std::to_string(layout.slots));
    // The pair is claimed before its values are parsed, and emplace keeps the first line number
    // when it is already there, which the message then quotes.
    auto [seen, fresh] = seenOn.emplace(std::make_pair(bar, slot), lineNumber);
    if (!fresh)
      return fail("bar " + std::to_string(bar) + " " + layout.slotName + " " +
                  std::to_string(slot) + " was already given on line " +
                  std::to_string(seen->second));
    std::vector<std::uint8_t>& record = bars[bar];
    // The first row of a bar creates a zeroed record; later rows find it at full size and keep the
    // slots already filled. Slots never given stay zero.
    record.resize(layout.recordSize);
    for (int group = 0; group < kRecordGroups; ++group) {
      real6 value;
      std::string_view field = fields[static_cast<std::size_t>(2 + group)];
      std::string pointed;
      // With another separator a comma can only be a decimal comma, so 3,5 is parsed as 3.5; the
      // message below still quotes the field as written.
      if (separator != ',' && field.find(',') != std::string_view::npos) {
        pointed.assign(field);
        for (char& c : pointed)
          if (c == ',') c = '.';
      }
      if (!ParseValue(pointed.empty() ? field : std::string_view(pointed), value))
        return fail("field " + std::to_string(3 + group) + " \"" + std::string(field) +
                    "\" is not a number");
      SetRecordValue(record.data(), layout, group, slot - 1, value);
    }
  }
  return true;
}

void CsvRecordsReader::Finish(std::vector<std::uint8_t>& image) const {
  const RecordLayout& layout = LayoutOf(kind_);
  const auto& bars = bars_;
  int maxBar = bars.empty() ? 0 : bars.rbegin()->first;
  // The bar number is the record index, so record 0 exists but stays zero. Bars 2 and 5 alone give
  // six records, with 0, 1, 3 and 4 zero; no bars at all give one zero record.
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
    // Returning here leaves image as the caller passed it, because only Finish writes to it.
    if (!reader.Line(text.substr(0, end), error)) return false;
    // A last line without a newline uses up the text; a final newline adds no extra empty line.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  reader.Finish(image);
  return true;
}

}  // namespace vortan
