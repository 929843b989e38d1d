/*
 * Makes real6 values from raw bytes or from decimal text, and gives tests a fixture that turns a
 * callback's records into a result file and cuts combined records back out of a file's bytes. Both
 * directions put bar n at record n, so record 0 belongs to no bar.
 */
#pragma once
// The combination layer's tests: a console, a scratch work directory, the program state
// reset, and result files made from records.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "combination/bar_forces_report.h"
#include "combination/combining.h"
#include "combination/listing.h"
#include "combination/state.h"
#include "platform/run_end.h"
#include "runtime/block_work.h"
#include "runtime/host_file.h"
#include "runtime/io_result.h"
#include "runtime/number_text.h"
#include "runtime/record_file.h"
#include "services/listing_header.h"
#include "support/console_fixture.h"

namespace vortan {

inline real6 Bytes(std::initializer_list<int> b) {
  real6 r;
  int i = 0;
  for (int v : b) r.bytes[static_cast<std::size_t>(i++)] = static_cast<std::uint8_t>(v);
  return r;
}
inline real6 Number(const char* text) {
  real6 r;
  EXPECT_TRUE(TextToReal6(text, r)) << text;
  return r;
}

class Combining : public testing::ConsoleTest {
 protected:
  Combining() {
    ResetProgramState();
    SetListingTitleLines();
  }
  ~Combining() override { TakeIoResult(); }
  void WriteResultFile(const std::string& name, int bars,
                       void (*fill)(ResultRecord&, int bar)) {
    // One record more than there are bars, so two bars make three records. Record 0 keeps the 0x55
    // filler, so code that took it for a bar would read neither zeros nor a plausible result.
    std::string bytes(static_cast<std::size_t>(bars + 1) * sizeof(ResultRecord), '\x55');
    for (int bar = 1; bar <= bars; ++bar) {
      ResultRecord record;
      fill(record, bar);
      std::memcpy(&bytes[static_cast<std::size_t>(bar) * sizeof record], &record, sizeof record);
    }
    dir.Write(name, bytes);
  }
  CombinedRecord CombinedAt(const std::string& bytes, int bar) {
    CombinedRecord record;
    // Throws for a bar whose record begins at or past the end, so check the file's size first.
    std::memcpy(&record, &bytes.at(static_cast<std::size_t>(bar) * sizeof record), sizeof record);
    return record;
  }
  testing::ScratchDirectory dir;
};

}  // namespace vortan
