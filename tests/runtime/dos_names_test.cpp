// DOS-style names: the case-blind look-up and the code page 437 <-> UTF-8 conversion.
#include <gtest/gtest.h>

#include "runtime/files_fixture.h"

namespace vortan {
namespace {

TEST_F(FilesTest, NamesAreFoundWhateverTheirCase) {
  fs::create_directory("Work");
  WriteHostFile("Work/Frame.F3F", std::string(288, '\x22'));
  WriteHostFile("a.txt", "lower");
  WriteHostFile("A.TXT", "upper");
  WriteHostFile("AÇO.DAT", "accents");

  EXPECT_EQ(HostPath("C:WORK\\frame.f3f"), "Work/Frame.F3F");
  EXPECT_EQ(HostPath("a.txt"), "a.txt");  // an exact match comes first
  EXPECT_EQ(HostPath("A.TXT"), "A.TXT");
  EXPECT_EQ(HostPath("a.Txt"), "A.TXT");  // otherwise the first in byte order
  EXPECT_EQ(HostPath("a\x87o.dat"), "AÇO.DAT");  // code page 437 "aço"
  EXPECT_EQ(HostPath("work\\New.CBN"), "Work/New.CBN");
  EXPECT_EQ(HostPath("nodir\\New.CBN"), "nodir/New.CBN");
  EXPECT_EQ(HostPath(dir_.string() + "/work/FRAME.f3f"), dir_.string() + "/Work/Frame.F3F");

  RecordFile records;
  OpenRecordFile(records, "work\\FRAME.f3f", 288);
  EXPECT_EQ(TakeIoResult(), 0);
  EXPECT_TRUE(records.IsOpen());
}

TEST(DosNames, CodePage437AndUtf8) {
  EXPECT_EQ(Cp437ToUtf8("A\x87\xA4o \x82\x01"), "Açño é\x01");
  EXPECT_EQ(Utf8ToCp437("Açño é\x01"), "A\x87\xA4o \x82\x01");
  EXPECT_EQ(Utf8ToCp437("Ã€ \xFF"), "?? ?");  // no code page 437 form; malformed
  std::string all;
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  EXPECT_EQ(Utf8ToCp437(Cp437ToUtf8(all)), all);
}

}  // namespace
}  // namespace vortan
