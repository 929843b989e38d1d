#pragma once
// What a run must produce, built from the file layouts alone and written independently of
// the program: six-byte encodings of exactly representable values, the fixed-point texts of
// those values, the listing file and the combined result file.
//
// Values are exact multiples of 2^-16 (Exact::num / 65536). For such values, and sums of
// products of them that stay well inside 40 bits, the program's truncating arithmetic is
// exact, so the bytes and the printed digits follow from integer arithmetic alone. Inexact
// values (a factor typed as 1.4) are given by hand as bytes and text.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

using Bytes = std::string;
__extension__ typedef __int128 Int128;

inline constexpr int kFracBits = 16;
inline constexpr std::int64_t kOne = std::int64_t{1} << kFracBits;

/// A value known both as six bytes and as the listing prints it with 4 decimals.
struct Value {
  Bytes bytes = Bytes(6, '\0');
  std::string text = "0.0000";
  bool exact = true;
  std::int64_t num = 0;  // value * 2^16, when exact

  static Value Exact(std::int64_t num);
  static Value Given(Bytes bytes, std::string text);  // an inexact value, by hand
};

/// The six bytes of num / 2^16; nullopt when that needs more than 40 significant bits.
std::optional<Bytes> EncodeExact(std::int64_t num);
/// num / 2^16 with 4 decimals ("-12.5000"); nullopt when it has more than 4 decimals.
std::optional<std::string> FixedText4(std::int64_t num);
/// A decimal text as typed ("-1.25", "3", "0.0625") as num / 2^16; nullopt when the value
/// is not a multiple of 2^-16 or the text is not of that plain form.
std::optional<std::int64_t> ParseExactDecimal(std::string_view text);
/// Typed factor texts that are not exactly representable, with their bytes from the
/// truncating decimal reading (1.4, 0.1, 0.2); nullopt for others.
std::optional<Value> KnownInexactFactor(std::string_view text);
/// Bytes from hex text "83 66 66 66 66 06" or "836666666606".
std::optional<Bytes> ParseHexBytes(std::string_view hex);
std::string HexBytes(std::string_view bytes);

std::string RightAlign(std::string_view text, std::size_t width);
std::string Blanks(int count);

inline constexpr int kGroups = 6, kMaxCombinations = 50;
inline constexpr std::size_t kCombinedRecordSize = 1800, kResultRecordSize = 288;

/// Everything the listing and the combined result file depend on.
struct RunModel {
  std::string projectTitle = " ", projectCode = " ", frameCode = " ";  // code page 437
  int fileCount = 1;
  std::array<int, 3> loadCases{};  // [1..2]
  int combinations = 0;
  /// factors[c][f][l], c 1..combinations, f 1..2, l 1..10.
  std::vector<std::array<std::array<Value, 11>, 3>> factors;
  int bars = 0;
  /// slots[b][k][g], b 1..bars, k 1..combinations, g 1..6: the combined values.
  std::vector<std::vector<std::array<Value, kGroups + 1>>> slots;
  std::string dateText = "<DATE>";

  void Resize();  // sizes factors and slots from combinations and bars (zero values)
};

/// The listing's title page and combination table, as they stand before the result files
/// are opened.
Bytes ListingCombinationPart(const RunModel& model);
/// The whole listing of a completed run.
Bytes ListingComplete(const RunModel& model);
/// The combined result file of a completed run: record 0 and every slot beyond the
/// combination count are zero bytes.
Bytes CombinedFile(const RunModel& model);

/// The listing's pages, each as its lines without line ends (the form-feed lines dropped).
std::vector<std::vector<std::string>> ListingPages(const Bytes& listing);

/// The bytes of a result file for the given forces: forces[b][g][l] (b 0..maxBar, g 1..6,
/// l 1..8), record 0 and unset slots zero.
Bytes ResultFile(const std::vector<std::array<std::array<std::int64_t, 9>, kGroups + 1>>& forces);

}  // namespace e2e
