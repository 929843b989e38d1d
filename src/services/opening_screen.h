#pragma once
#include <string_view>

namespace vortan {

class Framebuffer;

/// Shows the opening screen until a key is pressed (the key is dropped) and returns with the
/// 80x25 text screen: graphic where the front end can show pixels, the text stand-in otherwise.
void ShowOpeningScreen(std::string_view moduleName, std::string_view versionText);

/// The still picture of the graphic screen: drawing area, palette and colours, the frame and
/// the ten texts, with the date and the time read from the clock as they are drawn. The
/// blinking prompt is not part of it.
void DrawOpeningScreen(Framebuffer& framebuffer, std::string_view moduleName,
                       std::string_view versionText);
/// The thick frame from (3, 3) to (636, 476).
void DrawFrameBox(Framebuffer& framebuffer);
/// "<ENTER>" at the bottom in palette entry colour: 1 shows it, 3 (the background) wipes it.
void DrawEnterPrompt(Framebuffer& framebuffer, int colour);

}  // namespace vortan
