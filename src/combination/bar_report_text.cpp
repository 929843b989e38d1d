#include "combination/bar_report_text.h"

#include <algorithm>
#include <cstring>

#include "formats/listing_texts.h"
#include "runtime/number_text.h"
#include "services/listing_header.h"

namespace vortan {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
using formats::kListingBarRule;

char* Put(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

/// Copies a field of FormatRealsTo. Most are 18 characters: a fixed-size copy of 32 costs
/// less than an exact one, and the bar's text keeps room for it.
char* PutField(char* out, const char* slot, std::size_t length) {
  if (length <= 32)
    std::memcpy(out, slot, 32);
  else
    std::memcpy(out, slot, length);
  return out + length;
}

/// BarReportText, and with kText false AdvanceBarReport: the page position moves on as the
/// text would move it.
template <bool kText>
char* BarText(const ReportTexts& t, PagePosition& position, std::int32_t bar,
              const CombinedRecord* record, BarFields* fields, char* out, char** headEnd) {
  auto pageTest = [&] {
    if (!ListingPageFull(position.lineCount)) return;
    position.lineCount = kListingLinesAfterBreak;
    if constexpr (kText) {
      if (position.page != 0) out = Put(Put(out, "\f"), kLineEnd);
      out = Put(out, t.caption);
      out += FormatIntegerTo(static_cast<std::int16_t>(position.page + 1), 5, out);
      out = Put(out, t.heading);
    }
    position.page = static_cast<std::int16_t>(position.page + 1);
  };
  auto addLines = [&](int lines) {
    position.lineCount = static_cast<std::int16_t>(position.lineCount + lines);
  };

  pageTest();
  if (headEnd != nullptr) *headEnd = out;
  if constexpr (kText) {
    out = Put(out, "      ");
    out += FormatIntegerTo(bar, 3, out);
    out = Put(Put(out, kListingBarRule), kLineEnd);
    out = Put(Put(out, " "), kLineEnd);
  }
  addLines(2);
  pageTest();
  if (kText && record == nullptr) return out;
  if constexpr (kText) {
    if (t.combinations == kMaxCombinations) {
      // The record's groups one after the other, as the fields' slots are: all 300 in one
      // run, whose four at a time need no value done alone at the end of each group.
      static_assert(sizeof(record->value) == sizeof(real6) * kGroups * kMaxCombinations);
      FormatRealsTo(record->value[0].data(), static_cast<std::size_t>(kGroups * kMaxCombinations),
                    18, 4, fields->text[0][0], fields->length[0]);
    } else {
      for (int group = 0; group < kGroups && t.combinations > 0; ++group)
        FormatRealsTo(record->value[group].data(), static_cast<std::size_t>(t.combinations), 18,
                      4, fields->text[group][0], fields->length[group]);
    }
  }
  for (int combination = 1; combination <= t.combinations; ++combination) {
    if constexpr (kText) {
      const int k = combination - 1;
      // The row's beginning is 12 characters: copied at a size known here, without a call.
      const std::string& rowStart = t.combination[combination];
      if (rowStart.size() == 12) {
        std::memcpy(out, rowStart.data(), 12);
        out += 12;
      } else {
        out = Put(out, rowStart);
      }
      for (int group = 0; group < 3; ++group)
        out = PutField(out, fields->text[group][k], fields->length[group][k]);
      out = Put(Put(out, kLineEnd), "            ");
      for (int group = 3; group < 6; ++group)
        out = PutField(out, fields->text[group][k], fields->length[group][k]);
      out = Put(Put(Put(out, kLineEnd), " "), kLineEnd);
    }
    addLines(3);
    pageTest();
  }
  return out;
}

}  // namespace

std::array<std::string, 5> BarForcesHeading(std::string_view separatorLine) {
  return {std::string(formats::kListingBarForcesTitle), std::string(separatorLine), " ",
          "       barra                Fx                Fy                Mz",
          "         comb. "};
}

ReportTexts MakeReportTexts(std::string_view projectTitle, std::string_view separatorLine,
                            int combinationCount) {
  ReportTexts t;
  t.caption = ListingPageCaption(projectTitle);
  t.heading = std::string(kLineEnd);
  for (const std::string& line : BarForcesHeading(separatorLine))
    t.heading += line + std::string(kLineEnd);
  t.combinations = std::clamp<int>(combinationCount, 0, kMaxCombinations);
  for (int combination = 1; combination <= t.combinations; ++combination)
    t.combination[combination] = std::string(7, ' ') + FormatInteger(combination, 5);
  // A page break needs more than 53 lines since the last one, and a bar writes 2 + 3 per
  // combination.
  const std::size_t pageBreaks = 2 + static_cast<std::size_t>(2 + 3 * t.combinations) / 50;
  const std::size_t pageText = 3 + t.caption.size() + kMaxReal6TextLength + t.heading.size();
  const std::size_t row = 12 + 3 * kMaxReal6TextLength + kLineEnd.size();
  t.barTextBound = pageBreaks * pageText + 6 + kMaxReal6TextLength + kListingBarRule.size() + 5 +
                   static_cast<std::size_t>(t.combinations) * (2 * row + 3) + 32;
  return t;
}

char* BarReportText(const ReportTexts& texts, PagePosition& position, std::int32_t bar,
                    const CombinedRecord* record, BarFields& fields, char* out, char** headEnd) {
  return BarText<true>(texts, position, bar, record, &fields, out, headEnd);
}

void AdvanceBarReport(const ReportTexts& texts, PagePosition& position) {
  BarText<false>(texts, position, 0, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace vortan
