// The envelope's forms, as the command chooses among them.
#include <string>

#include "platform/letter_case.h"
#include "records/envelope_report.h"

namespace vortan::records {

namespace {

constexpr std::size_t kPiece = 1 << 16;  // written on once this much is gathered

// The order matters: the first form is the default when none is chosen.
constexpr EnvelopeFormat kFormats[] = {
    {"text", ".txt", false, false, &MakeEnvelopeText},
    {"csv", ".csv", true, false, &MakeEnvelopeCsv},
    {"xlsx", ".xlsx", false, true, &MakeEnvelopeXlsx},
};

}  // namespace

std::span<const EnvelopeFormat> EnvelopeFormats() { return kFormats; }

// The word must match exactly, unlike an extension. The pointer leads into the constant table, so
// it stays valid.
const EnvelopeFormat* EnvelopeFormatNamed(std::string_view name) {
  for (const EnvelopeFormat& format : kFormats)
    if (format.name == name) return &format;
  return nullptr;
}

const EnvelopeFormat* EnvelopeFormatOfExtension(std::string_view extension) {
  for (const EnvelopeFormat& format : kFormats)
    if (SameIgnoringAsciiCase(format.extension, extension)) return &format;
  return nullptr;
}

void TextForm::WriteIfFull() {
  // At 65,535 bytes it still waits; from 65,536 on the whole buffer goes out, not just one piece.
  if (out_.size() < kPiece) return;
  file_.Write(out_);
  out_.clear();
}

// Needed at the end, since WriteIfFull leaves a last part below the limit.
void TextForm::WriteRest() {
  file_.Write(out_);
  out_.clear();
}

}  // namespace vortan::records
