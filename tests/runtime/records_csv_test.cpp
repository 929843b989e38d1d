// The CSV form of result files and combined result files behind the vortan-records tool.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/records_csv.h"

namespace vortan {
namespace {

// Takes the bytes in stored order: the exponent first, the sign in the top bit of the last.
real6 Bytes(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3,
            std::uint8_t b4, std::uint8_t b5) {
  return real6{{b0, b1, b2, b3, b4, b5}};
}

// The dot counts: a bare F3F has no extension and is refused, as is an extension that belongs to
// neither kind.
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
  // The input mixes both line endings, a header, an empty line and blanks around fields. The last
  // field of the first row is twelve hex digits, which are taken as the stored bytes of 1 and not
  // as a decimal number.
  ASSERT_TRUE(ParseCsvRecords(RecordKind::Result,
                              "bar,case,Fx1,Fy1,Mz1,Fx2,Fy2,Mz2\r\n"
                              "\n"
                              " 2 , 2 , 1 , -2.5 , 1.0E1 , 0 , 0 , 810000000000\r\n"
                              "2,\t3\t,1,1,1,1,1,1\n",  // tabs as blanks beside commas
                              image, error))
      << error;
  ASSERT_EQ(image.size(), 3u * 288);  // records 0 to the highest bar
  const std::uint8_t* bar2 = image.data() + 2 * 288;
  // A record holds six groups of slots, six bytes a value: 6 x 8 x 6 = 288. Group and slot count
  // from 0, so Mz1 under case 2 is group 2, slot 1, at byte (2 x 8 + 1) x 6 = 102.
  const RecordLayout& layout = LayoutOf(RecordKind::Result);
  EXPECT_EQ(RecordValue(bar2, layout, 0, 1), Bytes(0x81, 0, 0, 0, 0, 0));
  EXPECT_EQ(RecordValue(bar2, layout, 1, 1), Bytes(0x82, 0, 0, 0, 0, 0xA0));
  // Mz at the first end under load case 2 lies at bytes 102 to 107.
  EXPECT_EQ(bar2[102], 0x84);
  EXPECT_EQ(bar2[107], 0x20);
  EXPECT_EQ(RecordValue(bar2, layout, 5, 1), Bytes(0x81, 0, 0, 0, 0, 0));
  int nonZero = 0;
  // Bars without a row still get their record, filled with zeros, so that each bar stays at its
  // number times the record size.
  for (std::size_t i = 0; i < 2 * 288; ++i) nonZero += image[i] != 0;
  EXPECT_EQ(nonZero, 0);

  // Fx at the second end for combination 3 lies at bytes 912 to 917 of a combined record.
  ASSERT_TRUE(ParseCsvRecords(RecordKind::Combined, "1,3,0,0,0,-1,0,0\n", image, error));
  // With 50 slots a group the record is 6 x 50 x 6 = 1800 bytes, and Fx2 of combination 3 starts
  // at (3 x 50 + 2) x 6 = 912. The image of the previous call is replaced, and a text without a
  // header is accepted.
  ASSERT_EQ(image.size(), 2u * 1800);
  EXPECT_EQ(image[1800 + 912], 0x81);
  EXPECT_EQ(image[1800 + 917], 0x80);
}

TEST(RecordsCsv, DumpText) {
  const RecordLayout& layout = LayoutOf(RecordKind::Result);
  // Starts as zero bytes, so values not set below print as zero.
  std::vector<std::uint8_t> record(layout.recordSize);
  SetRecordValue(record.data(), layout, 0, 0, Bytes(0x81, 0, 0, 0, 0, 0));
  SetRecordValue(record.data(), layout, 5, 1, Bytes(0x7F, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA));
  EXPECT_EQ(CsvHeader(RecordKind::Result), "bar,case,Fx1,Fy1,Mz1,Fx2,Fy2,Mz2\n");
  EXPECT_EQ(CsvHeader(RecordKind::Combined), "bar,combination,Fx1,Fy1,Mz1,Fx2,Fy2,Mz2\n");
  // Two of the eight slots are asked for, and they are numbered from 1 in the text. The second
  // value set is -1/3, which four decimals shorten to -0.3333; the hex form below keeps its bytes.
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
    // One record more than there are bars, because bar n starts at n times the record size.
    std::vector<std::uint8_t> image(static_cast<std::size_t>(bars + 1) * layout.recordSize);
    // Record 0 stays zero: it is neither printed nor read back.
    for (std::size_t i = layout.recordSize; i < image.size(); ++i)
      image[i] = static_cast<std::uint8_t>(i * 37 + 11);
    // With the header in front, the parser has to skip it before reading rows.
    std::string text = CsvHeader(kind);
    for (int bar = 1; bar <= bars; ++bar)
      text += CsvRows(kind, bar, image.data() + bar * layout.recordSize, layout.slots, 4, true);
    std::vector<std::uint8_t> back;
    std::string error;
    ASSERT_TRUE(ParseCsvRecords(kind, text, back, error)) << error;
    // The fill steps by an odd number, so it runs through all 256 byte values; the equality shows
    // that hex fields are not normalised on the way.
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
    // True when the message starts with the expected text, so a case may give just its beginning.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
  std::vector<std::uint8_t> image;
  std::string error;
  // The upper limit follows the kind, 50 here against 8 above, and a last line without a line end
  // is still read.
  EXPECT_FALSE(ParseCsvRecords(RecordKind::Combined, "1,51,0,0,0,0,0,0", image, error));
  EXPECT_EQ(error, "line 1: combination number \"51\" is not 1 to 50");
}

}  // namespace
}  // namespace vortan
