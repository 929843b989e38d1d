// Drives terminal_demo in a pseudo-terminal through libvterm and checks what a user sees:
// box characters, the standing colours, the line editor's echo, a key read, and the closing
// lines left on the normal screen after the program ends. Not part of the build:
//   g++ -std=c++20 tests/platform/tools/vterm_check.cpp -lvterm -lutil -o /tmp/vterm_check
//   /tmp/vterm_check /tmp/terminal_demo [TERM]
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The child's output enters vt through Pump, and what vt sends, keystrokes included, leaves
// through Output, both over master. The screen belongs to vt, so vterm_free releases both.
VTerm* vt;
VTermScreen* screen;
int master;

// Waits at most ms and feeds one read of up to 8192 bytes, so a large redraw takes several calls.
// A read that fails or returns nothing leaves the terminal as it was.
void Pump(int ms) {
  pollfd p{master, POLLIN, 0};
  if (poll(&p, 1, ms) > 0) {
    char buf[8192];
    const ssize_t n = read(master, buf, sizeof buf);
    if (n > 0) vterm_input_write(vt, buf, static_cast<size_t>(n));
  }
}

// Takes a zero-based row and cuts its trailing blanks, so an empty string means a blank row.
std::string Row(int row) {
  std::string out;
  for (int col = 0; col < 80; ++col) {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen, VTermPos{row, col}, &cell);
    // A cell never written holds 0; as a space it compares like a cell that was cleared.
    char32_t c = cell.chars[0] == 0 ? U' ' : cell.chars[0];
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      // The three-byte form serves code points up to U+FFFF: U+2550 becomes E2 95 90.
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

bool WaitFor(int row, const std::string& text, int ms = 3000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (Row(row).find(text) != std::string::npos) {
      // The text may arrive before the rest of its redraw, so a little more output is taken in
      // before the caller looks at other rows.
      for (int i = 0; i < 3; ++i) Pump(10);
      return true;
    }
    Pump(20);
  }
  std::printf("timeout waiting for '%s' on row %d: '%s'\n", text.c_str(), row + 1,
              Row(row).c_str());
  return false;
}

void Type(const char* text) {
  for (const char* p = text; *p; ++p) vterm_keyboard_unichar(vt, static_cast<uint32_t>(*p), VTERM_MOD_NONE);
}

void Output(const char* s, size_t len, void*) { [[maybe_unused]] auto n = write(master, s, len); }

int failures = 0;
// A failure is counted and the run goes on; main turns the count into the exit code.
void Check(bool ok, const char* what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what);
  if (!ok) ++failures;
}

}  // namespace

int main(int argc, char** argv) {
  const char* term = argc > 2 ? argv[2] : "xterm-256color";
  vt = vterm_new(25, 80);
  vterm_set_utf8(vt, 1);
  screen = vterm_obtain_screen(vt);
  // Without the alternate screen, the program's return to the normal screen at its end could not
  // be observed.
  vterm_screen_enable_altscreen(screen, 1);
  vterm_screen_reset(screen, 1);
  vterm_output_set_callback(vt, Output, nullptr);
  winsize ws{25, 80, 0, 0};
  // The child's standard input and output are the terminal, so the demo's isatty tests choose the
  // terminal front end.
  const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid == 0) {
    setenv("TERM", term, 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    execl(argv[1], argv[1], static_cast<char*>(nullptr));
    // Reached only when execl fails.
    _exit(127);
  }
  Check(WaitFor(24, "TECLE APENAS"), "title on the bottom line");
  // Each of the 80 box characters takes three bytes in UTF-8, so the row is 240 bytes long.
  Check(Row(0).rfind("╔═", 0) == 0 && Row(0).size() == 80 * 3, "box top border");
  VTermScreenCell cell;
  vterm_screen_get_cell(screen, VTermPos{1, 22}, &cell);  // the 'A' of ARQUIVO
  // A cell's colour may be a palette index, and the rgb fields mean something only after the
  // conversion.
  vterm_screen_convert_color_to_rgb(screen, &cell.fg);
  vterm_screen_convert_color_to_rgb(screen, &cell.bg);
  std::printf("     label fg %d,%d,%d bg %d,%d,%d\n", cell.fg.rgb.red, cell.fg.rgb.green,
              cell.fg.rgb.blue, cell.bg.rgb.red, cell.bg.rgb.green, cell.bg.rgb.blue);
  Check(cell.fg.rgb.green > 200 && cell.fg.rgb.blue > 200 && cell.fg.rgb.red < 128 &&
            cell.bg.rgb.blue > 100 && cell.bg.rgb.red < 50,
        "light cyan on blue");
  // DEL leaves "12", 3 makes "123", ESC empties the line, then "ab", BS and "c" give "ac". The
  // literals are split because 3, a and c would otherwise be read as hexadecimal digits of the
  // escapes.
  Type("12x\x7f" "3\x1b" "ab\x08" "c");
  vterm_keyboard_key(vt, VTERM_KEY_LEFT, VTERM_MOD_NONE);  // ignored in a line
  Check(WaitFor(15, "Nome: ac"), "line editing echo");
  vterm_keyboard_key(vt, VTERM_KEY_ENTER, VTERM_MOD_NONE);
  Check(WaitFor(17, "lido: [ac]"), "line delivered");
  // The million writes come before this title, hence the longer wait.
  Check(WaitFor(24, "DADOS OK", 10000), "progress done, key question");
  vterm_keyboard_key(vt, static_cast<VTermKey>(VTERM_KEY_FUNCTION(2)), VTERM_MOD_NONE);
  Check(WaitFor(18, "tecla: 0"), "function key reads as 0");
  int status = 0;
  // Output is still read while waiting, since a child blocked on a full terminal buffer would
  // never exit.
  for (int i = 0; i < 200 && waitpid(pid, &status, WNOHANG) == 0; ++i) Pump(20);
  for (int i = 0; i < 5; ++i) Pump(10);
  Check(WIFEXITED(status) && WEXITSTATUS(status) == 0, "exit code 0");
  Check(Row(0) == "VORTAN - Versao 3.0", "closing line stays after the end");
  Check(Row(1).empty() && Row(19).empty() && Row(20).empty(), "rest of the screen blank");
  VTermPos cursor;
  vterm_state_get_cursorpos(vterm_obtain_state(vt), &cursor);
  std::printf("     cursor after the end: row %d col %d\n", cursor.row + 1, cursor.col + 1);
  Check(cursor.row == 20 && cursor.col == 0, "cursor at the start of row 21");
  vterm_free(vt);
  return failures == 0 ? 0 : 1;
}
