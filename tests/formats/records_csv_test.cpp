// The CSV form of result files and combined result files behind the vortan-records tool.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/records_csv.h"
#include "runtime/number_text.h"
#include "support/real6_raw.h"

namespace vortan::formats {
namespace {

real6 Bytes(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3,
            std::uint8_t b4, std::uint8_t b5) {
  return real6{{b0, b1, b2, b3, b4, b5}};
}

TEST(RecordsCsv, KindByExtensionWhateverItsCase) {
  RecordKind kind;
  ASSERT_TRUE(RecordKindFromName("dir/Frame.f3F", kind));
  EXPECT_EQ(kind, RecordKind::Result);
  ASSERT_TRUE(RecordKindFromName("FRAME.cbn", kind));
  EXPECT_EQ(kind, RecordKind::Combined);
  EXPECT_FALSE(RecordKindFromName("FRAME.CMB", kind));
  EXPECT_FALSE(RecordKindFromName("F3F", kind));
}

TEST(RecordsCsv, RowsLandAtTheirGroupAndSlot) {
  std::vector<std::uint8_t> image;
  std::string error;
  ASSERT_TRUE(ParseCsvRecords(RecordKind::Result,
                              "bar,case,Fx1,Fy1,Mz1,Fx2,Fy2,Mz2\r\n"
                              "\n"
                              " 2 , 2 , 1 , -2.5 , 1.0E1 , 0 , 0 , 810000000000\r\n"
                              "2,\t3\t,1,1,1,1,1,1\n",  // tabs as blanks beside commas
                              image, error))
      << error;
  ASSERT_EQ(image.size(), 3u * 288);  // records 0 to the highest bar
  const std::uint8_t* bar2 = image.data() + 2 * 288;
  const RecordLayout& layout = LayoutOf(RecordKind::Result);
  EXPECT_EQ(RecordValue(bar2, layout, 0, 1), Bytes(0x81, 0, 0, 0, 0, 0));
  EXPECT_EQ(RecordValue(bar2, layout, 1, 1), Bytes(0x82, 0, 0, 0, 0, 0xA0));
  // Mz at the first end under load case 2 lies at bytes 102 to 107.
  EXPECT_EQ(bar2[102], 0x84);
  EXPECT_EQ(bar2[107], 0x20);
  EXPECT_EQ(RecordValue(bar2, layout, 5, 1), Bytes(0x81, 0, 0, 0, 0, 0));
  int nonZero = 0;
  for (std::size_t i = 0; i < 2 * 288; ++i) nonZero += image[i] != 0;
  EXPECT_EQ(nonZero, 0);

  // Fx at the second end for combination 3 lies at bytes 912 to 917 of a combined record.
  ASSERT_TRUE(ParseCsvRecords(RecordKind::Combined, "1,3,0,0,0,-1,0,0\n", image, error));
  ASSERT_EQ(image.size(), 2u * 1800);
  EXPECT_EQ(image[1800 + 912], 0x81);
  EXPECT_EQ(image[1800 + 917], 0x80);
}

TEST(RecordsCsv, DumpText) {
  const RecordLayout& layout = LayoutOf(RecordKind::Result);
  std::vector<std::uint8_t> record(layout.recordSize);
  SetRecordValue(record.data(), layout, 0, 0, Bytes(0x81, 0, 0, 0, 0, 0));
  SetRecordValue(record.data(), layout, 5, 1, Bytes(0x7F, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA));
  EXPECT_EQ(CsvHeader(RecordKind::Result), "bar,case,Fx1,Fy1,Mz1,Fx2,Fy2,Mz2\n");
  EXPECT_EQ(CsvHeader(RecordKind::Combined), "bar,combination,Fx1,Fy1,Mz1,Fx2,Fy2,Mz2\n");
  EXPECT_EQ(CsvRows(RecordKind::Result, 7, record.data(), 2, 4, false),
            "7,1,1.0000,0.0000,0.0000,0.0000,0.0000,0.0000\n"
            "7,2,0.0000,0.0000,0.0000,0.0000,0.0000,-0.3333\n");
  EXPECT_EQ(CsvRows(RecordKind::Result, 7, record.data(), 2, 0, true),
            "7,1,810000000000,000000000000,000000000000,000000000000,000000000000,"
            "000000000000\n"
            "7,2,000000000000,000000000000,000000000000,000000000000,000000000000,"
            "7FAAAAAAAAAA\n");
}

TEST(RecordsCsv, HexDumpRoundTripsEveryByte) {
  for (RecordKind kind : {RecordKind::Result, RecordKind::Combined}) {
    const RecordLayout& layout = LayoutOf(kind);
    const int bars = 3;
    std::vector<std::uint8_t> image(static_cast<std::size_t>(bars + 1) * layout.recordSize);
    // Record 0 stays zero: it is neither printed nor read back.
    for (std::size_t i = layout.recordSize; i < image.size(); ++i)
      image[i] = static_cast<std::uint8_t>(i * 37 + 11);
    std::string text = CsvHeader(kind);
    for (int bar = 1; bar <= bars; ++bar)
      text += CsvRows(kind, bar, image.data() + bar * layout.recordSize, layout.slots, 4, true);
    std::vector<std::uint8_t> back;
    std::string error;
    ASSERT_TRUE(ParseCsvRecords(kind, text, back, error)) << error;
    EXPECT_EQ(back, image);
  }
}

TEST(RecordsCsv, BadInputNamesTheLine) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"bar,case\n1,1,0,0,0,0,0\n", "line 2: expected 8 fields"},
      {"0,1,0,0,0,0,0,0\n", "line 1: bar number \"0\" is not 1 to 32767"},
      {"\n\n32768,1,0,0,0,0,0,0\n", "line 3: bar number"},
      {"1,9,0,0,0,0,0,0\n", "line 1: case number \"9\" is not 1 to 8"},
      {"1,1,0,0,0,1,5,0\n1,2,0,0,0,.5,0,0\n", "line 2: field 6 \".5\" is not a number"},
      {"1,1,0,0,0,0,0,81000000000G\n", "line 1: field 8"},
      {"1,1,0,0,0,0,0,0\n2,1,0,0,0,0,0,0\n1,1,0,0,0,0,0,0\n",
       "line 3: bar 1 case 1 was already given on line 1"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> image;
    std::string error;
    EXPECT_FALSE(ParseCsvRecords(RecordKind::Result, c.text, image, error)) << c.text;
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
  std::vector<std::uint8_t> image;
  std::string error;
  EXPECT_FALSE(ParseCsvRecords(RecordKind::Combined, "1,51,0,0,0,0,0,0", image, error));
  EXPECT_EQ(error, "line 1: combination number \"51\" is not 1 to 50");
}

// What spreadsheets save: fields in double quotes (a doubled quote inside standing for one,
// a comma inside being a decimal comma), comment and blank lines anywhere, CR LF, a byte
// order mark.
TEST(RecordsCsv, ReadsWhatSpreadsheetsSave) {
  std::vector<std::uint8_t> image;
  std::string error;
  ASSERT_TRUE(ParseCsvRecords(RecordKind::Result,
                              "\xEF\xBB\xBF\"bar\",\"case\",\"Fx1\",\"Fy1\",\"Mz1\",\"Fx2\",\"Fy2\","
                              "\"Mz2\"\r\n"
                              "# exported 2027-01-01, \"PORT1\"\r\n"
                              "\r\n"
                              "\"1\",\"1\",\"1,5\", \"-2.5\" ,0,0,0,\"810000000000\"\r\n"
                              "   # a comment after blanks\n"
                              "1;2;\"1,5\";0;0;0;0;0\n",
                              image, error))
      << error;
  ASSERT_EQ(image.size(), 2u * 288);
  const std::uint8_t* bar1 = image.data() + 288;
  const RecordLayout& layout = LayoutOf(RecordKind::Result);
  real6 oneAndHalf;
  ASSERT_TRUE(TextToReal6("1.5", oneAndHalf));
  EXPECT_EQ(RecordValue(bar1, layout, 0, 0), oneAndHalf);
  EXPECT_EQ(RecordValue(bar1, layout, 1, 0), Bytes(0x82, 0, 0, 0, 0, 0xA0));
  EXPECT_EQ(RecordValue(bar1, layout, 5, 0), Bytes(0x81, 0, 0, 0, 0, 0));
  EXPECT_EQ(RecordValue(bar1, layout, 0, 1), oneAndHalf);

  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"1,1,\"2\"\"\",0,0,0,0,0\n", "line 1: field 3 \"2\"\" is not a number"},
      {"# one\n1,1,\"2,0,0,0,0,0\n", "line 2: field 3: the quote is not closed"},
      {"1,1,\"2\"x,0,0,0,0,0\n", "line 1: field 3: text after its closing quote"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(ParseCsvRecords(RecordKind::Result, c.text, image, error)) << c.text;
    EXPECT_EQ(error, c.error);
  }
}

/// The 39 fraction bits of x.
std::uint64_t ValueBits(const real6& x) {
  std::uint64_t bits = 0;
  for (int i = 1; i <= 5; ++i)
    bits |= std::uint64_t{x.bytes[static_cast<std::size_t>(i)]} << (8 * (i - 1));
  return bits & ((std::uint64_t{1} << 39) - 1);
}

real6 RandomValue(std::mt19937_64& random) {
  const std::uint64_t bits = random();
  real6 x;
  for (int i = 0; i < 6; ++i) x.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bits >> (8 * i));
  switch (bits >> 60) {  // a quarter of the values at the edges of the range
    case 0: x.bytes[0] = 0xFF; break;  // up to 1.7e38: 39 integer digits
    case 1: x.bytes[0] = 0x01; break;  // down to 2.9e-39
    case 2: x.bytes[0] = 0; break;     // a zero with stray bytes, or a minus zero
    case 3: x.bytes[0] = static_cast<std::uint8_t>(0xA5 + (bits >> 56) % 4); break;  // ~1e11
    default: break;
  }
  return x;
}

long double ValueOf(const real6& x) {
  if (x.bytes[0] == 0) return 0;
  const std::uint64_t significand = ValueBits(x) | (std::uint64_t{1} << 39);
  const long double magnitude =
      std::ldexp(static_cast<long double>(significand), x.bytes[0] - 129 - 39);
  return (x.bytes[5] & 0x80) != 0 ? -magnitude : magnitude;
}

/// The value fields of a dump's text (decimal commas made points), row after row.
std::vector<long double> ValuesOf(const std::string& text, const CsvForm& form) {
  std::vector<long double> values;
  std::size_t at = text.find('\n') + 1;  // after the header
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    std::string row = text.substr(at, end - at);
    for (char& c : row)
      if (c == form.separator) c = ' ';
      else if (c == ',') c = '.';
    std::istringstream fields(row);
    int bar = 0, slot = 0;
    fields >> bar >> slot;
    for (std::string field; fields >> field;) values.push_back(std::strtold(field.c_str(), nullptr));
    at = end + 1;
  }
  return values;
}

/// Every file dump writes reads back, at every number of decimals and in every CSV form: the
/// hexadecimal form gives back the same bytes, and a decimal form each value it shows, to
/// within the program's reading of decimal digits (its powers of ten are made by truncating
/// steps: up to 2e-11 of the value was seen, 6e-11 is allowed).
TEST(RecordsCsv, MakeReadsEveryDump) {
  std::mt19937_64 random(20270101);
  const CsvForm forms[] = {{}, {';', true, true}, {'\t', false, false}};
  for (int frame = 0; frame < 40; ++frame) {
    const RecordKind kind = frame % 2 == 0 ? RecordKind::Result : RecordKind::Combined;
    const RecordLayout& layout = LayoutOf(kind);
    const int bars = 1 + frame % 3;
    std::vector<std::uint8_t> image(static_cast<std::size_t>(bars + 1) * layout.recordSize);
    for (int bar = 1; bar <= bars; ++bar)
      for (int group = 0; group < kRecordGroups; ++group)
        for (int slot = 0; slot < layout.slots; ++slot)
          SetRecordValue(image.data() + bar * layout.recordSize, layout, group, slot,
                         RandomValue(random));
    for (const CsvForm& form : forms) {
      auto dump = [&](int decimals, bool hex) {
        std::string text = CsvHeader(kind, form);
        for (int bar = 1; bar <= bars; ++bar)
          text += CsvRows(kind, bar, image.data() + bar * layout.recordSize, layout.slots,
                          decimals, hex, form);
        return text;
      };
      std::vector<std::uint8_t> back;
      std::string error;
      ASSERT_TRUE(ParseCsvRecords(kind, dump(4, true), back, error)) << error;
      EXPECT_EQ(back, image);
      for (int decimals = 0; decimals <= 11; ++decimals) {
        const std::string text = dump(decimals, false);
        ASSERT_TRUE(ParseCsvRecords(kind, text, back, error))
            << error << " at " << decimals << " decimals";
        ASSERT_EQ(back.size(), image.size());
        const std::vector<long double> shown = ValuesOf(text, form);
        std::size_t i = 0;
        for (int bar = 1; bar <= bars; ++bar)
          for (int slot = 0; slot < layout.slots; ++slot)
            for (int group = 0; group < kRecordGroups; ++group, ++i) {
              const long double read =
                  ValueOf(RecordValue(back.data() + bar * layout.recordSize, layout, group, slot));
              ASSERT_LE(std::fabs(read - shown[i]), std::fabs(shown[i]) * 0x1p-34L)
                  << "bar " << bar << " slot " << slot + 1 << " group " << group
                  << " at " << decimals << " decimals";
            }
        ASSERT_EQ(i, shown.size());
      }
    }
  }
}

TEST(RecordsCsv, LongValuesReadBack) {
  struct Case {
    const char* text;
    const char* shown;  // the value dumped again with 4 decimals
  } cases[] = {
      {"-56208175793000000000000000000000000.0000", "-56208175793000000000000000000000000.0000"},
      {"170141183460000000000000000000000000000.00000000000",
       "170141183460000000000000000000000000000.0000"},
      {"0.00000000001", "0.0000"},
      {"+123456789010", "123456789010.0000"},
      {"000000000000.5", "0.5000"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> image;
    std::string error;
    ASSERT_TRUE(ParseCsvRecords(RecordKind::Result,
                                std::string("1,1,") + c.text + ",0,0,0,0,0\n", image, error))
        << error;
    const std::string row = CsvRows(RecordKind::Result, 1, image.data() + 288, 1, 4, false);
    EXPECT_EQ(row.substr(4, row.find(',', 4) - 4), c.shown) << c.text;
  }
  // At 0 decimals a twelve-digit integer is written with a plus sign, or it would read back
  // as six raw bytes.
  std::vector<std::uint8_t> record(288);
  real6 twelveDigits;
  ASSERT_TRUE(TextToReal6("123456789010", twelveDigits));
  SetRecordValue(record.data(), LayoutOf(RecordKind::Result), 0, 0, twelveDigits);
  EXPECT_EQ(CsvRows(RecordKind::Result, 1, record.data(), 1, 0, false),
            "1,1,+123456789010,0,0,0,0,0\n");
}

__extension__ typedef unsigned __int128 Exact;

Exact PowerOf(unsigned base, int n) {
  Exact p = 1;
  for (int i = 0; i < n; ++i) p *= base;
  return p;
}

/// What the README says of dump --decimals D (TheDocumentsSayHowDumpRounds): the value
/// rounded half up in magnitude to D decimals, or to 11 significant digits where D decimals
/// would show more (every further digit 0), except that a value nearer than 6e-12 of itself
/// to the half between two results may give either. Checked against exact integer arithmetic on the neighbours of boundaries
/// between 1e-13 and 1e25, at every D.
TEST(RecordsCsv, DumpDecimalsRoundAsDocumented) {
  std::mt19937_64 random(1234);
  const RecordLayout& layout = LayoutOf(RecordKind::Result);
  std::vector<std::uint8_t> record(layout.recordSize);
  int far = 0, near = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    const int d = static_cast<int>(random() % 12);
    const int e10 = -d - 1 + static_cast<int>(random() % static_cast<unsigned>(25 + d + 1));
    const int keep = d + e10 + 1;              // significant digits D decimals would show
    const int unit = keep <= 11 ? -d : e10 - 10;  // the result is k units of 10^unit
    const int digits = keep <= 11 ? keep : 11;
    const std::uint64_t k =
        digits == 0 ? 0
                    : static_cast<std::uint64_t>(PowerOf(10, digits - 1)) +
                          random() % static_cast<std::uint64_t>(9 * PowerOf(10, digits - 1));
    // The boundary (k + 1/2) x 10^unit, read as the program reads it, and its neighbours.
    real6 boundary;
    ASSERT_TRUE(TextToReal6(std::to_string(10 * k + 5) + "E" + std::to_string(unit - 1), boundary));
    const std::uint64_t fraction = ValueBits(boundary);
    for (int step = -8; step <= 8; ++step) {
      const std::int64_t stepped = static_cast<std::int64_t>(fraction) + step;
      if (stepped < 0 || stepped >= (std::int64_t{1} << 39)) continue;  // out of the binary power
      const real6 x = testing::Raw(boundary.bytes[0], static_cast<std::uint64_t>(stepped),
                                   (trial & 1) != 0);
      // x = M 2^s exactly; x / 10^unit = N / Q.
      const Exact m = static_cast<std::uint64_t>(stepped) | (std::uint64_t{1} << 39);
      const int s = x.bytes[0] - 129 - 39;
      const Exact n = m * PowerOf(2, s > 0 ? s : 0) * PowerOf(10, unit < 0 ? -unit : 0);
      const Exact q = PowerOf(10, unit > 0 ? unit : 0) * PowerOf(2, s < 0 ? -s : 0);
      const Exact rounded = (2 * n + q) / (2 * q);  // half up
      const Exact remainder = n % q;
      const long double distance =  // from the half, relative to x
          std::fabs(static_cast<long double>(2 * remainder) - static_cast<long double>(q)) /
          (2 * static_cast<long double>(n));
      record.assign(record.size(), 0);
      SetRecordValue(record.data(), layout, 0, 0, x);
      const std::string row = CsvRows(RecordKind::Result, 1, record.data(), 1, d, false);
      std::string text = row.substr(4, row.find(',', 4) - 4);
      const bool negative = text[0] == '-';
      EXPECT_EQ(negative, (trial & 1) != 0) << text;
      Exact shown = 0;
      for (char c : text)
        if (c >= '0' && c <= '9') shown = shown * 10 + static_cast<unsigned>(c - '0');
      const std::size_t point = text.find('.');
      EXPECT_EQ(point == std::string::npos ? 0 : text.size() - point - 1,
                static_cast<std::size_t>(d)) << text;
      const Exact scale = PowerOf(10, unit + d);  // shown is in units of 10^-d
      const std::string where = text + " for step " + std::to_string(step) + " from (" +
                                std::to_string(k) + " + 1/2) x 10^" + std::to_string(unit);
      if (distance >= 6e-12L) {
        ++far;
        EXPECT_TRUE(shown == rounded * scale) << where;
      } else {
        ++near;
        const Exact below = n / q;
        EXPECT_TRUE(shown == below * scale || shown == (below + 1) * scale) << where;
      }
    }
  }
  EXPECT_GT(far, 10000);
  EXPECT_GT(near, 1000);
  // A negative value keeps its sign when every digit shown is 0.
  real6 small;
  ASSERT_TRUE(TextToReal6("-0.00004", small));
  SetRecordValue(record.data(), layout, 0, 0, small);
  EXPECT_EQ(CsvRows(RecordKind::Result, 1, record.data(), 1, 4, false).substr(0, 12),
            "1,1,-0.0000,");
}

/// The sentence DumpDecimalsRoundAsDocumented checks, as the README and docs/records-tool.md
/// say it (blanks and line ends aside).
TEST(RecordsCsv, TheDocumentsSayHowDumpRounds) {
  const char* source = std::getenv("VORTAN_SOURCE_DIR");
  if (source == nullptr) GTEST_SKIP() << "VORTAN_SOURCE_DIR (set by ctest) gives the documents";
  const std::string sentence =
      "in the fixed-point form the program itself prints: the value rounded half up (a half "
      "away from zero) to D decimals, or to 11 significant digits where D decimals would show "
      "more, every digit after those written as 0; a small negative value keeps its sign "
      "(`-0.0000`). The program rounds the value as it has brought it between 1 and 10 by a "
      "power of ten in its own six-byte arithmetic, which truncates, so a value nearer than "
      "6 × 10^-12 of itself to the half between two results may give either of them.";
  for (const char* document : {"/README.md", "/docs/records-tool.md"}) {
    std::ifstream in(std::string(source) + document);
    ASSERT_TRUE(in) << document;
    std::string text, word;
    while (in >> word) text += word + " ";
    EXPECT_NE(text.find(sentence), std::string::npos) << document;
  }
}

}  // namespace
}  // namespace vortan::formats
