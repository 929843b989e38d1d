// A workbook made anew with exact numbers: the worksheets' values read back as the doubles
// written, every other part is the same bytes, still compressed as it was; a file that is no
// workbook, or a new one that cannot be written, is an error.
#include "records/workbook_numbers.h"

#include <fcntl.h>
#include <unistd.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "support/scratch_dir.h"

namespace vortan::records {
namespace {

using vortan::testing::ScratchDir;

// Owns one file descriptor for the length of a scope. get() only lends it, so the code under test
// must not be given an Fd that goes out of scope before the call returns.
class Fd {
 public:
  // The mode 0644 matters only with O_CREAT. A failed open is kept as -1, which the destructor
  // then does not close.
  Fd(const std::string& path, int flags) : fd_(open(path.c_str(), flags | O_CLOEXEC, 0644)) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  // A copy would close the same number twice, and by then it might belong to another file.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// bytes is the part's content after decompression; the other fields are what the archive records
// about it, so a test can tell a part copied as it was from one compressed again.
struct Part {
  std::string bytes;
  zip_uint64_t compressedSize = 0;
  std::uint32_t crc = 0;
  zip_uint16_t method = 0;
};

/// The parts of a workbook by name, in their order.
std::vector<std::pair<std::string, Part>> Parts(const std::string& path) {
  std::vector<std::pair<std::string, Part>> parts;
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  EXPECT_NE(archive, nullptr) << path;
  // EXPECT does not end the function, and ASSERT cannot be used in one that returns a value, so a
  // failed open leaves here with no parts.
  if (archive == nullptr) return parts;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    zip_stat_index(archive, index, 0, &st);
    Part part;
    part.compressedSize = st.comp_size;
    part.crc = st.crc;
    part.method = st.comp_method;
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    char piece[4096];
    for (zip_int64_t n; (n = zip_fread(file, piece, sizeof piece)) > 0;)
      part.bytes.append(piece, static_cast<std::size_t>(n));
    zip_fclose(file);
    // The name belongs to the archive; it is copied into a string here, before zip_discard frees
    // it.
    parts.emplace_back(st.name, part);
  }
  // Closes without writing anything back, as the archive was only read.
  zip_discard(archive);
  return parts;
}

/// The texts of the <v> elements of a worksheet's XML, in order.
std::vector<std::string> Values(const std::string& xml) {
  std::vector<std::string> values;
  // The text starts 3 characters after the tag's position: in <v>12</v> at 0 the end tag is at 5,
  // so 5 - 0 - 3 = 2 characters are taken.
  for (std::size_t at = xml.find("<v>"); at != std::string::npos; at = xml.find("<v>", at + 1))
    values.push_back(xml.substr(at + 3, xml.find("</v>", at) - at - 3));
  return values;
}

TEST(WorkbookNumbers, TheSheetsGetExactNumbersAndTheOtherPartsStayAsTheyWere) {
  ScratchDir dir;
  // Values of 40 bits, m * 2^-39, whose sixteen digits read back as another double; a text
  // and a whole number beside them.
  std::vector<double> numbers;
  for (std::uint64_t m = (std::uint64_t{1} << 39) + 12345; numbers.size() < 40; m += 7919) {
    const double v = std::ldexp(static_cast<double>(m), -39);  // 1 <= v < 2
    char text[64];
    std::snprintf(text, sizeof text, "%.16G", v);
    // Sixteen digits are steps of 1e-15 between 1 and 2, while doubles there lie about 2.2e-16
    // apart, so the text can land on a neighbour. Only such values are kept; with others the test
    // could pass with nothing rewritten.
    if (std::strtod(text, nullptr) != v) numbers.push_back(v);
  }
  lxw_workbook* book = workbook_new((dir / "in.xlsx").c_str());
  lxw_worksheet* first = workbook_add_worksheet(book, "first");
  lxw_worksheet* second = workbook_add_worksheet(book, "second");
  // Each row gets two cells, so in a sheet's list of values entry 2k is column A and entry 2k + 1
  // column B of row k. The string "1.5" is stored as an index into the shared strings, which must
  // not be taken for a number to mend.
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const auto row = static_cast<lxw_row_t>(i);
    worksheet_write_number(first, row, 0, numbers[i], nullptr);
    worksheet_write_string(first, row, 1, "1.5", nullptr);
    worksheet_write_number(second, row, 0, -numbers[i], nullptr);
    worksheet_write_number(second, row, 1, static_cast<double>(i), nullptr);
  }
  // Closing writes the file and frees the workbook with its sheets, so none of these pointers may
  // be used after it.
  ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);

  {
    // The inner scope closes all three descriptors before the new workbook is opened again by
    // name.
    Fd from(dir / "in.xlsx", O_RDONLY);
    Fd to(dir / "out.xlsx", O_RDWR | O_CREAT | O_TRUNC);
    Fd scratch(dir / "sheets", O_RDWR | O_CREAT | O_TRUNC);
    std::string error;
    ASSERT_TRUE(MakeWorkbookNumbersExact(from.get(), to.get(), scratch.get(), error)) << error;
  }
  const auto before = Parts(dir / "in.xlsx");
  const auto after = Parts(dir / "out.xlsx");
  ASSERT_EQ(after.size(), before.size());
  int sheets = 0;
  for (std::size_t i = 0; i < after.size(); ++i) {
    const auto& [name, part] = after[i];
    SCOPED_TRACE(name);
    EXPECT_EQ(name, before[i].first);
    EXPECT_EQ(part.method, ZIP_CM_DEFLATE);
    if (name.rfind("xl/worksheets/sheet", 0) != 0) {
      EXPECT_EQ(part.bytes, before[i].second.bytes);
      // Equal content would also be found in a part unpacked and compressed again; the compressed
      // size is the sign that it was not.
      EXPECT_EQ(part.compressedSize, before[i].second.compressedSize) << "copied as it was";
      continue;
    }
    ++sheets;
    const std::vector<std::string> old = Values(before[i].second.bytes);
    const std::vector<std::string> now = Values(part.bytes);
    ASSERT_EQ(now.size(), 2 * numbers.size());
    ASSERT_EQ(old.size(), now.size());
    const bool firstSheet = name == "xl/worksheets/sheet1.xml";
    for (std::size_t k = 0; k < numbers.size(); ++k) {
      if (firstSheet) {
        // Shows that the old text really was misread, so that the next check means something.
        EXPECT_NE(std::strtod(old[2 * k].c_str(), nullptr), numbers[k]) << old[2 * k];
        EXPECT_EQ(std::strtod(now[2 * k].c_str(), nullptr), numbers[k]) << now[2 * k];
        EXPECT_EQ(now[2 * k + 1], old[2 * k + 1]) << "a shared string's index";
      } else {
        EXPECT_EQ(std::strtod(now[2 * k].c_str(), nullptr), -numbers[k]) << now[2 * k];
        EXPECT_EQ(now[2 * k + 1], std::to_string(k));
      }
    }
    // Apart from the values, the XML is the same.
    std::string oldRest = before[i].second.bytes, newRest = part.bytes;
    // The 7 is the length of the two tags, 3 + 4. Each value found is replaced by #, so a later
    // equal value finds its own place and not the one already done.
    for (const std::string& v : old)
      oldRest.replace(oldRest.find("<v>" + v + "</v>"), v.size() + 7, "#");
    for (const std::string& v : now)
      newRest.replace(newRest.find("<v>" + v + "</v>"), v.size() + 7, "#");
    EXPECT_EQ(newRest, oldRest);
  }
  // Without this count the test would pass if no part had a sheet's name.
  EXPECT_EQ(sheets, 2);
}

TEST(WorkbookNumbers, NoWorkbookOrNoRoomForTheNewOneIsAnError) {
  ScratchDir dir;
  dir.Write("not.xlsx", "PK but not a zip archive");
  lxw_workbook* book = workbook_new((dir / "in.xlsx").c_str());
  worksheet_write_number(workbook_add_worksheet(book, nullptr), 0, 0, 0.1, nullptr);
  ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);
  // Made beforehand because the flags in the table have no O_CREAT.
  dir.Write("out", "");
  dir.Write("sheets", "");
  // Each case breaks one descriptor: the first has a bad source, the others open the output or the
  // scratch file read-only so that writing to it fails.
  struct Case {
    const char* from;
    int toFlags, scratchFlags;
    const char* error;
  } cases[] = {
      {"not.xlsx", O_RDWR, O_RDWR, "cannot read the workbook: "},
      {"in.xlsx", O_RDONLY, O_RDWR, "cannot write the workbook: "},
      {"in.xlsx", O_RDWR, O_RDONLY, "cannot write a scratch file: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    Fd from(dir / c.from, O_RDONLY);
    Fd to(dir / "out", c.toFlags);
    Fd scratch(dir / "sheets", c.scratchFlags);
    std::string error;
    EXPECT_FALSE(MakeWorkbookNumbersExact(from.get(), to.get(), scratch.get(), error));
    // Only the start is compared; the library's or the system's own reason follows it.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
}

}  // namespace
}  // namespace vortan::records
