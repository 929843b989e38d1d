/*
 * Writes listing pages to a text file under a pinned clock and compares the closed file byte for
 * byte with the expected text, CR LF included. Tests write through file and page, then call Close,
 * which closes the file before reading it back.
 */
#include "services/listing_header.h"

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "runtime/io_result.h"
#include "support/console_fixture.h"

namespace vortan {
namespace {

class ListingHeader : public ::testing::Test {
 protected:
  ListingHeader() {
    SetListingTitleLines();
    SetClockForTesting([] { return DateTime{2026, 3, 7, 9, 5, 3}; });
    CreateText(file, "L.CMB");
    EXPECT_EQ(IoResult, 0);
  }
  ~ListingHeader() override { SetClockForTesting({}); }
  std::string Close() {
    CloseText(file);
    EXPECT_EQ(TakeIoResult(), 0);
    return dir.Read("L.CMB");
  }
  testing::ScratchDirectory dir;
  TextFile file;
  // Counts the pages started so far: from 0, the first page prints 1.
  std::int16_t page = 0;
};

TEST_F(ListingHeader, FirstPageHasNoFormFeedLaterPagesDo) {
  StartListingPage(file, page, "OBRA");
  StartListingPage(file, page, "OBRA");
  // The caption fills 65 columns after a margin of 7: 4 letters and 61 blanks, then "fl:".
  const std::string caption = "       OBRA" + std::string(61, ' ') + "fl:";
  EXPECT_EQ(Close(), caption + "    1\r\n\f\r\n" + caption + "    2\r\n");
  EXPECT_EQ(page, 2);
}

TEST_F(ListingHeader, LongCaptionsPushThePageNumberRight) {
  StartListingPage(file, page, std::string(65, 'A'));
  // 70 letters overrun the 65 columns uncut, moving "fl:" from column 73 to 78.
  StartListingPage(file, page, std::string(70, 'B'));
  EXPECT_EQ(Close(), "       " + std::string(65, 'A') + "fl:    1\r\n\f\r\n       " +
                         std::string(70, 'B') + "fl:    2\r\n");
}

TEST_F(ListingHeader, HeaderBlock) {
  WriteListingHeader(file, page, " ", "P-12", "");
  // The rule spans columns 8 to 80.
  const std::string rule = "       " + std::string(73, '-');
  const std::string expected =
      "        " + std::string(64, ' ') + "fl:    1\r\n" + rule + "\r\n" +
      std::string(20, ' ') + "\x1b" "EVORTAN\x1b" "F\r\n" + std::string(33, ' ') +
      "VERSAO  3.0\r\n" + rule + "\r\n\r\n" + "       PROJETO   : P-12        " +
      "  PORTICO    : " + std::string(12, ' ') + std::string(8, ' ') + "DATA: 07/03/126\r\n\r\n";
  EXPECT_EQ(Close(), expected);
  EXPECT_EQ(page, 1);
}

}  // namespace
}  // namespace vortan
