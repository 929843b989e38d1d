// A small program for trying the terminal and batch front ends by hand (not part of the
// build): a framed screen in the standing colours, a colour chart, a line read with the
// editing keys, a progress counter of a million writes, a key read, and the closing lines.
//   g++ -std=c++20 -Isrc tests/platform/tools/terminal_demo.cpp
//       build/libvortan_platform.a $(pkg-config --libs ncursesw libpng) -o /tmp/terminal_demo
//   /tmp/terminal_demo [error]      (error: end with a run-time error message instead)
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/batch_frontend.h"
#include "platform/console.h"
#include "platform/run_end.h"
#include "terminal/terminal_frontend.h"

using namespace vortan;

namespace {

void Frame(Console& c) {
  c.Window(1, 1, 80, 25);
  c.TextBackground(1);
  c.ClrScr();
  c.TextColor(11);
  c.GotoXY(23, 2);
  c.Write("ARQUIVO:\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA|");
  for (int row : {1, 3, 24}) {
    c.GotoXY(2, row);
    c.Write(std::string(79, '\xCD'));
  }
  for (int row = 2; row <= 24; ++row) {
    c.GotoXY(1, row);
    c.Write("\xBA");
    c.GotoXY(80, row);
    c.Write("\xBA");
  }
  c.GotoXY(1, 1); c.Write("\xC9");
  c.GotoXY(1, 3); c.Write("\xCC");
  c.GotoXY(1, 24); c.Write("\xC8");
  c.GotoXY(80, 1); c.Write("\xBB");
  c.GotoXY(80, 3); c.Write("\xB9");
  c.GotoXY(80, 24); c.Write("\xBC");
}

void Title(Console& c, const std::string& text) {
  c.TextBackground(4);
  c.TextColor(15);
  c.Window(1, 25, 80, 25);
  c.ClrScr();
  c.Window(1, 1, 80, 25);
  c.GotoXY(39 - static_cast<int>(text.size()) / 2, 25);
  c.Write(text);
  c.TextBackground(1);
  c.TextColor(11);
}

void Run(Console& c, bool error) {
  Frame(c);
  for (int bg = 0; bg < 8; ++bg) {
    c.GotoXY(4, 5 + bg);
    for (int fg = 0; fg < 16; ++fg) {
      c.TextBackground(bg);
      c.TextColor(fg);
      c.Write(" Ab");
    }
  }
  c.TextBackground(1);
  c.TextColor(11);
  c.GotoXY(4, 14);
  c.Write("glyphs: \x01\x02\x03\x04\x05\x06\x0E\x0F\x10\x11\x18\x19\x1E\x1F \xB0\xB1\xB2\xDB "
          "\x80\x87\x82\xA4 \xE3\xE4\xF1\xF8\xFB");
  Title(c, " TECLE APENAS <ENTER> PARA CANCELAR ");
  c.GotoXY(4, 16);
  c.Write("Nome: ");
  c.TextColor(14);
  std::string typed;
  while (c.Peek() != 13) {
    typed += static_cast<char>(c.Peek());
    c.Advance();
  }
  c.Advance();
  c.Advance();
  c.TextColor(11);
  c.GotoXY(4, 18);
  c.Write("lido: [" + typed + "]");
  Title(c, "combinando...");
  c.Window(30, 20, 50, 22);
  for (int i = 0; i < 1000000; ++i) {
    c.GotoXY(2, 2);
    c.Write("BARRA " + std::to_string(i % 10000));
  }
  c.Window(1, 1, 80, 25);
  c.SetCursorShape(0x2000);
  Title(c, " DADOS OK ? <S/N> ");
  const int key = c.ReadKey();
  c.SetCursorShape(0x0607);
  c.GotoXY(4, 19);
  c.Write("tecla: " + std::to_string(key));
  c.Delay(700);
  if (error) {
    c.GotoXY(1, 12);
    throw RunEnd{RunEnd::Kind::RunTimeError, 106, "Runtime error 106 at 0001:0002."};
  }
  c.TextBackground(0);
  c.TextColor(7);
  c.ClrScr();
  c.WriteLine("VORTAN - Versao 3.0");
  c.WriteLine();
  c.GotoXY(1, 20);
  c.WriteLine(" ");
}

}  // namespace

int main(int argc, char** argv) {
  const bool error = argc > 1 && std::string(argv[1]) == "error";
  std::unique_ptr<Frontend> front;
  if (isatty(0) && isatty(1)) {
    try {
      front = std::make_unique<TerminalFrontend>();
    } catch (const std::exception&) {
    }
  }
  if (!front) front = std::make_unique<BatchFrontend>();
  Console console(*front);
  InstallConsole(&console);
  RunEnd end;
  try {
    Run(console, error);
  } catch (const RunEnd& e) {
    end = e;
  }
  if (end.kind == RunEnd::Kind::RunTimeError) {
    console.Screen().Write(end.message + "\r\n");
    front->Finish(console.Screen(), end);
    front->LogLine(end.message);
  } else {
    front->Finish(console.Screen(), end);
  }
  return end.exitCode;
}
