// make's reading of CSV rows, on arbitrary bytes (the first byte picks a result or a combined
// result file): a refusal names its line, and what it reads, dumped in hexadecimal, reads
// back to the same bytes.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/records_csv.h"
#include "fuzz_support.h"

using vortan::fuzz::Check;
using namespace vortan::formats;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > (1u << 16)) return 0;
  const RecordKind kind = (data[0] & 1) != 0 ? RecordKind::Combined : RecordKind::Result;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  std::vector<std::uint8_t> image;
  std::string error;
  const bool read = ParseCsvRecords(kind, text, image, error);

  if (!read) {
    Check(error.rfind("line ", 0) == 0, "a refusal names its line", error);
    return 0;
  }

  const RecordLayout& layout = LayoutOf(kind);
  std::string dump = CsvHeader(kind);
  const std::size_t records = image.size() / layout.recordSize;
  for (std::size_t bar = 1; bar < records; ++bar) {
    const std::uint8_t* record = image.data() + bar * layout.recordSize;
    // A bar never given is all zero bytes, and so it reads back without a row.
    bool zero = true;
    for (std::size_t i = 0; i < layout.recordSize && zero; ++i) zero = record[i] == 0;
    if (zero) continue;
    dump += CsvRows(kind, static_cast<int>(bar), record, layout.slots, 4, true);
  }
  std::vector<std::uint8_t> again;
  Check(ParseCsvRecords(kind, dump, again, error), "a hexadecimal dump reads back", error);
  // Records never given are zero either way; the image ends at its highest bar given.
  again.resize(image.size(), 0);
  Check(again == image, "a hexadecimal dump gives the same bytes");
  return 0;
}
