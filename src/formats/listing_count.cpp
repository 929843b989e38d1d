/*
 * Counts a listing's combinations and bars while it is fed in pieces. Feed hands the bytes to
 * ListingLines, which calls Line for each whole line; Line moves from the combination table to the
 * bar section and notes the first number out of sequence. Finish must come last, since it handles
 * the unfinished line and only then judges what was gathered.
 */
#include "formats/listing_count.h"

#include "formats/listing_texts.h"
#include "runtime/number_text.h"

namespace vortan::formats {

namespace {

constexpr std::string_view kBarLineStart = "      ";
// No line looked for is longer: a bar line of the largest bar number.
constexpr std::size_t kLongestLine = 6 + 11 + 57;

/// The number n when text is exactly FormatInteger(n, width) for an n from 1 to 99999.
bool ExactInteger(std::string_view text, int width, int& n) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  std::string_view digits = text.substr(i);
  // At most five digits, so n stays within an int; a leading zero is refused, and with it the
  // number 0.
  if (digits.empty() || digits.size() > 5 || digits[0] == '0') return false;
  n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  // Formatting n again checks the padding too: at width 3 "  7" matches, but " 7" does not.
  return FormatInteger(n, width) == text;
}

}  // namespace

ListingCountReader::ListingCountReader() : lines_(kLongestLine + 1) {}  // and its "\r"

void ListingCountReader::Feed(std::string_view bytes) {
  // back() needs at least one byte, and an empty piece must not change the last byte seen.
  if (bytes.empty()) return;
  anyBytes_ = true;
  lastByte_ = bytes.back();
  lines_.Feed(bytes, [&](std::string_view line) { Line(line); });
}

void ListingCountReader::Line(std::string_view line) {
  // Once a problem is found the counts stop, so the first one is what Finish reports.
  if (!problem_.empty()) return;
  int n = 0;
  if (!inBarSection_ &&
      line.substr(0, kListingCombinationHeading.size()) == kListingCombinationHeading &&
      ExactInteger(line.substr(kListingCombinationHeading.size()), 3, n)) {
    if (n != combinations_ + 1)
      problem_ = "its combination table heads combination " + std::to_string(n) + " after " +
                 std::to_string(combinations_);
    else
      ++combinations_;
  } else if (line == kListingBarForcesTitle) {
    // Never cleared again: from here on headings are ignored and bar lines start to count.
    inBarSection_ = true;
  } else if (inBarSection_ && line.size() > kBarLineStart.size() + kListingBarRule.size() &&
             line.substr(0, kBarLineStart.size()) == kBarLineStart &&
             line.substr(line.size() - kListingBarRule.size()) == kListingBarRule &&
             ExactInteger(line.substr(kBarLineStart.size(), line.size() - kBarLineStart.size() -
                                                                kListingBarRule.size()),
                          3, n)) {
    // Repeated and skipped numbers both fail here: after bars 1 and 2, a line for bar 4 or a
    // second bar 2 is a problem.
    if (n != bars_ + 1)
      problem_ = "its bar forces section gives bar " + std::to_string(n) + " after " +
                 std::to_string(bars_);
    else
      ++bars_;
  }
}

bool ListingCountReader::Finish(int barCount, int& combinations, std::string& error) {
  // The last line has no line end (the closing form feed's line, in a whole listing).
  lines_.Finish([&](std::string_view line) { Line(line); });
  // The first failing test gives the error, so a cut-off listing is reported as incomplete before
  // any fault in its numbering. combinations is written only on success.
  if (!anyBytes_)
    error = "it is empty";
  else if (lastByte_ != '\f')
    error = "it is not complete (it does not end with its closing form feed)";
  else if (!problem_.empty())
    error = problem_;
  else if (combinations_ == 0)
    error = "it does not say the number of combinations";
  else if (combinations_ > 50)
    error = "it gives " + std::to_string(combinations_) + " combinations, more than 50";
  else if (!inBarSection_)
    error = "it has no bar forces section";
  else if (bars_ != barCount)
    error = "its bar forces section has " + std::to_string(bars_) +
            (bars_ == 1 ? " bar" : " bars") + ", the combined result file " +
            std::to_string(barCount);
  else {
    combinations = combinations_;
    return true;
  }
  return false;
}

bool CombinationCountFromListing(std::string_view listing, int barCount, int& combinations,
                                 std::string& error) {
  ListingCountReader reader;
  reader.Feed(listing);
  return reader.Finish(barCount, combinations, error);
}

}  // namespace vortan::formats
