/*
 * Reads the head of a frame data file in two stages from the same TextFile. The counts are read
 * from wherever the titles left off, so the titles must be read first.
 */
#include "formats/frame_data_head.h"

#include "runtime/io_result.h"
#include "runtime/number_text.h"

namespace vortan::formats {

namespace {

std::string ReadLineText(TextFile& file, std::size_t max) {
  std::string text = ReadText(file, max);
  SkipLine(file);
  return text;
}

std::int16_t ReadLineInteger(TextFile& file) {
  std::int16_t value = ReadInteger(file);
  SkipLine(file);
  return value;
}

}  // namespace

void ReadFrameDataTitles(TextFile& file, FrameDataHead& head) {
  head.projectCode = ReadLineText(file, 8);
  if (IoResult != 0) return;
  // The first line goes into projectCode before it is known to be the marker; in a marked file the
  // third line replaces it.
  head.marked = head.projectCode == "KOLT3";
  if (head.marked) {
    head.projectTitle = ReadLineText(file, 60);
    head.projectCode = ReadLineText(file, 8);
  }
  head.frameCode = ReadLineText(file, 10);
}

void ReadFrameDataCounts(TextFile& file, FrameDataHead& head, int maxNames) {
  ReadLineInteger(file);
  head.barCount = ReadLineInteger(file);
  head.loadCaseCount = ReadLineInteger(file);
  ReadLineInteger(file);
  // With too many load cases the old names stay, though both counts are already set.
  if (IoResult != 0 || head.loadCaseCount > maxNames) return;
  head.loadCaseNames.clear();
  for (int j = 1; j <= head.loadCaseCount && IoResult == 0; ++j)
    head.loadCaseNames.push_back(ReadLineText(file, 20));
}

}  // namespace vortan::formats
