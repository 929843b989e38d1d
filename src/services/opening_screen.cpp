/*
 * Shows the opening picture with a blinking prompt until a key arrives, then hands back a cleared
 * text screen. ShowOpeningScreen tries the graphic form first and falls back to the text form,
 * either at once or when graphics stop being available midway. The graphic form keeps one
 * Framebuffer and redraws only the prompt on it, so the date and time stand still until a change
 * of size makes a new one. Both forms share the texts, the blink time and the background number.
 */
#include "services/opening_screen.h"

#include <cstdint>
#include <memory>
#include <string>

#include "platform/console.h"
#include "platform/framebuffer.h"
#include "runtime/dos_names.h"
#include "runtime/text_helpers.h"
#include "services/configuration.h"

namespace vortan {
namespace {

constexpr std::string_view kInstitution = "Escritorio de Calculo Estrutural";
constexpr std::string_view kDepartment = "Departamento de Estruturas";
constexpr std::string_view kTitle1 = "V O R T A N";
constexpr std::string_view kTitle2 = "Sistema de Analise";
constexpr std::string_view kTitle3 = "de Porticos Planos";
constexpr std::string_view kAuthor = "Autor: Ravindel";
constexpr std::string_view kPrompt = "<ENTER>";

constexpr int kDrawingColour = 1;
// Used as a palette entry in the picture and as the background colour of the text screen.
constexpr int kBackgroundEntry = 3;
constexpr int kDarkGrey = 8;
constexpr int kBlinkMs = 200;

// Sets font, size and justification at every call, so nothing carries over from the text before. y
// is the middle of the text's height.
void Text(Framebuffer& fb, GraphicsFont font, int size, int x, int y, HorizontalJustify h,
          std::string_view text) {
  fb.SetTextStyle(font, size);
  fb.SetTextJustify(h, VerticalJustify::Centre);
  fb.OutTextXY(x, y, text);
}

// Leaves the graphics mode however the screen ends, a break included.
struct GraphicsScope {
  Frontend& front;
  ~GraphicsScope() { front.EndGraphics(); }
};

// False when the terminal stops showing pictures (a resize below their least size), for the
// text stand-in to take over; true once a key has passed the screen.
bool ShowGraphicScreen(Console& console, std::string_view moduleName,
                       std::string_view versionText) {
  Frontend& front = console.Front();
  // Also covers the return of false, so graphics mode has ended before ShowTextScreen starts.
  GraphicsScope scope{front};
  std::unique_ptr<Framebuffer> fb;
  // Before each frame: the picture at the size the terminal holds now, drawn anew after a
  // resize changed it.
  auto frame = [&](int promptColour) {
    // Asked before every frame, because a resize can end graphics support between two blinks.
    if (!front.SupportsGraphics()) return false;
    const auto [width, height] = front.GraphicsSize();
    if (fb == nullptr || fb->Width() != width || fb->Height() != height) {
      // The new Framebuffer starts without the picture, so DrawOpeningScreen must run on it before
      // the prompt is drawn.
      fb = std::make_unique<Framebuffer>(HomeDirectory.empty() ? std::string() : HostPath(HomeDirectory),
                                         std::string(kSystemFontDirectory), width, height);
      DrawOpeningScreen(*fb, moduleName, versionText);
    }
    DrawEnterPrompt(*fb, promptColour);
    front.PresentGraphics(*fb);
    return true;
  };
  // The prompt is shown for 200 ms and wiped for 200 ms. The key is tested only after both halves,
  // so the prompt appears at least once even when a key is already waiting.
  do {
    if (!frame(kDrawingColour)) return false;
    console.Delay(kBlinkMs);
    if (!frame(kBackgroundEntry)) return false;
    console.Delay(kBlinkMs);
  } while (!console.KeyPressed());
  console.ReadKey();
  return true;
}

// The stand-in on the 80x25 text screen: the same texts in a double-lined box, rows 1 to 24.
constexpr int kBoxBottom = 24;

void WriteAt(Console& console, int column, int row, std::string_view text) {
  console.GotoXY(column, row);
  console.Write(text);
}

void WriteCentred(Console& console, int row, std::string_view text) {
  // At most 78 characters are written, which keeps the text between the box sides. On 80 columns,
  // the 11 characters of kTitle1 start at 1 + 69 / 2 = 35, and a text of 78 starts at column 2.
  const int length = static_cast<int>(text.size() > 78 ? 78 : text.size());
  WriteAt(console, 1 + (kScreenColumns - length) / 2, row, text.substr(0, 78));
}

void DrawTextBox(Console& console) {
  // The codes are the double-line box characters of code page 437; the two corners take the
  // columns that line leaves free.
  const std::string line(kScreenColumns - 2, '\xCD');
  WriteAt(console, 1, 1, "\xC9" + line + "\xBB");
  for (int row = 2; row < kBoxBottom; ++row) {
    WriteAt(console, 1, row, "\xBA");
    WriteAt(console, kScreenColumns, row, "\xBA");
  }
  WriteAt(console, 1, kBoxBottom, "\xC8" + line + "\xBC");
}

void ShowTextScreen(Console& console, std::string_view moduleName, std::string_view versionText) {
  // Kept so that the cursor hidden during the blinking gets its former shape back at the end.
  const std::uint16_t cursor = console.Screen().CursorShape();
  console.SetCursorShape(0x2000);
  console.TextBackground(kBackgroundEntry);
  console.TextColor(kDarkGrey);
  console.ClrScr();
  DrawTextBox(console);
  WriteCentred(console, 3, kInstitution);
  WriteCentred(console, 5, kDepartment);
  WriteAt(console, 5, 7, DateText());
  const std::string time = TimeText();
  // A time of 8 characters starts at column 69 and ends at 76, leaving four columns on the right
  // as the date does on the left.
  WriteAt(console, 77 - static_cast<int>(time.size()), 7, time);
  WriteCentred(console, 10, kTitle1);
  WriteCentred(console, 11, kTitle2);
  WriteCentred(console, 12, kTitle3);
  WriteCentred(console, 14, moduleName);
  WriteCentred(console, 16, versionText);
  WriteCentred(console, 18, kAuthor);
  // As long as the prompt, so WriteCentred puts it at the same column and it covers the prompt
  // exactly.
  const std::string blank(kPrompt.size(), ' ');
  do {
    WriteCentred(console, 22, kPrompt);
    console.Delay(kBlinkMs);
    WriteCentred(console, 22, blank);
    console.Delay(kBlinkMs);
  } while (!console.KeyPressed());
  console.ReadKey();
  console.SetCursorShape(cursor);
}

}  // namespace

void DrawFrameBox(Framebuffer& fb) {
  // The thick style stays set on return; a caller that wants thin lines afterwards must set it
  // again.
  fb.SetLineStyle(LineThickness::Thick);
  fb.MoveTo(3, 3);
  fb.LineTo(636, 3);
  fb.LineTo(636, 476);
  fb.LineTo(3, 476);
  fb.LineTo(3, 3);
}

void DrawOpeningScreen(Framebuffer& fb, std::string_view moduleName, std::string_view versionText) {
  // All positions here are fixed numbers for an area of kGraphicsWidth by kGraphicsHeight,
  // whatever pixel size the Framebuffer was made with.
  fb.SetViewport(0, 0, kGraphicsWidth - 1, kGraphicsHeight - 1, true);
  fb.SetLineStyle(LineThickness::Normal);
  // Entry 1 is made to show colour 8, so the frame and the texts drawn with it come out dark grey.
  fb.SetPalette(kDrawingColour, kDarkGrey);
  fb.SetColor(kDrawingColour);
  fb.SetBkColor(kBackgroundEntry);
  DrawFrameBox(fb);
  using enum GraphicsFont;
  using enum HorizontalJustify;
  Text(fb, Triplex, 3, 319, 20, Centre, kInstitution);
  Text(fb, Small, 5, 319, 60, Centre, kDepartment);
  Text(fb, Small, 6, 319, 140, Centre, kTitle1);
  Text(fb, Small, 6, 319, 160, Centre, kTitle2);
  Text(fb, Gothic, 6, 319, 180, Centre, kTitle3);
  Text(fb, Small, 6, 319, 220, Centre, moduleName);
  Text(fb, Small, 6, 319, 260, Centre, versionText);
  Text(fb, Small, 5, 35, 100, Left, DateText());
  Text(fb, Small, 5, 604, 100, Right, TimeText());
  Text(fb, Small, 5, 319, 300, Centre, kAuthor);
}

void DrawEnterPrompt(Framebuffer& fb, int colour) {
  // The colour stays set afterwards. Wiping works by drawing the same text at the same place in
  // the background's entry, so font, size and position must not differ between the two calls.
  fb.SetColor(colour);
  Text(fb, GraphicsFont::Small, 5, 319, 469, HorizontalJustify::Centre, kPrompt);
}

void ShowOpeningScreen(std::string_view moduleName, std::string_view versionText) {
  Console& console = TheConsole();
  console.Window(1, 1, kScreenColumns, kScreenRows);
  // The text form runs when graphics are missing from the start or ShowGraphicScreen gives up; a
  // key pressed in the picture skips it.
  if (!console.Front().SupportsGraphics() || !ShowGraphicScreen(console, moduleName, versionText))
    ShowTextScreen(console, moduleName, versionText);
  // Set before ClrScr so that the cleared screen takes light grey on black.
  console.TextColor(7);
  console.TextBackground(0);
  console.ClrScr();
}

}  // namespace vortan
