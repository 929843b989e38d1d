#pragma once
// The frame of every screen: the double-lined box, the header panel on row 2, and the
// bottom line (row 25) for titles, prompts and messages. Standing colours: light cyan on blue.
#include <cstdint>
#include <string_view>

namespace vortan {

inline constexpr int kBlue = 1, kCyan = 3, kRed = 4, kLightGrey = 7, kDarkGrey = 8,
                     kLightCyan = 11, kYellow = 14, kWhite = 15, kBlack = 0;
inline constexpr std::uint16_t kCursorHidden = 0x2000, kCursorNormal = 0x0607;

void FullScreenWindow();
void DrawHeaderPanel(std::string_view fileName, std::string_view projectCode,
                     std::string_view frameCode);
void ShowTitle(std::string_view text);
void ShowMessage(std::string_view text);
/// Shows prompt, waits for one key (0 for function and cursor keys) and returns it.
std::uint8_t WaitKey(std::string_view prompt);
void SetCursorShape(std::uint16_t shape);

}  // namespace vortan
