#include "services/file_picker.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/console_fixture.h"

namespace vortan {
namespace {

class Picker : public testing::ConsoleTest {
 protected:
  testing::ScratchDirectory dir;
};

TEST_F(Picker, ListsDataFilesCaseBlindInNameOrderSixToARow) {
  for (const char* name : {"gamma.dat", "ALPHA.DAT", "Beta.Dat", "d.dat", "eeeeeeee.dat",
                           "longername12.dat", "c.DAT", "notes.txt", ".hidden.dat"})
    dir.Write(name, "x");
  std::filesystem::create_directory(dir.Path() / "FOLDER.DAT");
  ListFiles("*.dat");
  EXPECT_EQ(Text(8, 10, 15), "Diretorio *.dat");
  // Fields of 10 characters from column 8: names right-aligned, upper case, no extension,
  // cut to 8 characters.
  EXPECT_EQ(Text(8, 12, 60), "     ALPHA      BETA         C         D  EEEEEEEE     GAMMA");
  EXPECT_EQ(Text(8, 13, 10), "  LONGERNA");
  EXPECT_EQ(Text(18, 13, 10), std::string(10, ' '));
  EXPECT_EQ(Attr(8, 12), 0x1B);
  EXPECT_EQ(console.Screen().WindowTop(), 1);
  EXPECT_EQ(console.Screen().WindowBottom(), 25);
}

TEST_F(Picker, NoMatchingFileOrMissingDirectory) {
  for (const char* mask : {"*.dat", "nowhere/*.dat"}) {
    console.ClrScr();
    ListFiles(mask);
    EXPECT_EQ(Text(8, 12, 16), "NAO HA ARQUIVOS ") << mask;
  }
}

TEST_F(Picker, ManyNamesScrollTheListArea) {
  for (int i = 0; i < 60; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%02d.dat", i);
    dir.Write(name, "");
  }
  ListFiles("*.dat");
  // Writing the last column of the area's last row scrolls it: after 60 names (10 full rows
  // of the 9-row area) two rows are out of sight and the last row is empty.
  EXPECT_EQ(Text(8, 12, 10), "       F12");
  EXPECT_EQ(Text(58, 19, 10), "       F59");
  EXPECT_EQ(Text(8, 20, 60), std::string(60, ' '));
  EXPECT_EQ(Text(8, 10, 15), "Diretorio *.dat");
}

}  // namespace
}  // namespace vortan
