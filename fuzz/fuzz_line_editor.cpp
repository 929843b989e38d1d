// Keys from arbitrary bytes, as the batch front end decodes its standard input, then the
// keyboard's line input with its editing keys.
//  - The batch decoder against the table of docs/batch-mode.md: CR, LF and CR LF are one
//    Enter, a 0 byte and the byte after it an extended key, every other byte its own key.
//  - The console's lines against a plain model of the editing keys (Backspace and Ctrl-S,
//    Esc and Ctrl-A, Ctrl-D and Ctrl-F from the previous line, at most 126 characters, the
//    break key ends the run); or, by the first byte, a mix of number, text and key reads.
//  - The code page 437 texts of names and screens through UTF-8 and back (the terminal's
//    character decoding and the host names of files); UTF-8 decoding of arbitrary bytes
//    takes only well-formed characters.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "platform/batch_frontend.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/run_end.h"
#include "platform/scripted_frontend.h"
#include "runtime/dos_names.h"
#include "runtime/io_result.h"
#include "runtime/number_text.h"

using vortan::Key;
using vortan::RunEnd;
using vortan::fuzz::Check;

namespace {

std::FILE* NullLog() {
  static std::FILE* log = std::fopen("/dev/null", "w");
  return log;
}

std::vector<Key> BatchKeys(std::string_view bytes) {
  const int fd = memfd_create("fuzz-keys", MFD_CLOEXEC);
  Check(fd >= 0, "memfd_create");
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    Check(n > 0, "write keys");
    done += static_cast<std::size_t>(n);
  }
  lseek(fd, 0, SEEK_SET);
  std::vector<Key> keys;
  {
    vortan::BatchFrontend front(fd, NullLog());
    Check(!front.WaitForKey(0).has_value(), "a poll of the batch input took a key");
    // As in a line being typed: the screen is logged once, not before every key.
    front.LineInput(true);
    try {
      for (;;) {
        std::optional<Key> key = front.WaitForKey(-1);
        Check(key.has_value(), "a blocking read gave no key");
        keys.push_back(*key);
        Check(keys.size() <= bytes.size(), "more keys than bytes");
      }
    } catch (const RunEnd& end) {
      Check(end.kind == RunEnd::Kind::InputEnded && end.exitCode == 255, "end of the input");
    }
  }
  close(fd);
  return keys;
}

std::vector<Key> TableKeys(std::string_view bytes) {
  std::vector<Key> keys;
  bool afterCr = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    if (b == 10 && afterCr) {
      afterCr = false;
      continue;
    }
    afterCr = b == 13;
    if (b == 13 || b == 10) {
      keys.push_back(Key{13, 0});
    } else if (b == 0) {
      if (i + 1 == bytes.size()) break;  // a scan code that never came: the input ends
      keys.push_back(Key{0, static_cast<std::uint8_t>(bytes[++i])});
    } else {
      keys.push_back(Key{b, 0});
    }
  }
  return keys;
}

// The lines the editing keys deliver, up to the break key or the end of the keys.
std::vector<std::string> ModelLines(const std::vector<Key>& keys) {
  std::vector<std::string> lines;
  std::string line, previous;
  for (const Key& key : keys) {
    const std::uint8_t c = key.code;
    if (c == vortan::kBreakKey && key.scan == 0) break;
    if (c >= 32) {
      if (line.size() < 126) line += static_cast<char>(c);
    } else if (c == 8 || c == 19) {
      if (!line.empty()) line.pop_back();
    } else if (c == 27 || c == 1) {
      line.clear();
    } else if (c == 4) {
      if (line.size() < previous.size()) line += previous[line.size()];
    } else if (c == 6) {
      if (line.size() < previous.size()) line += previous.substr(line.size());
    } else if (c == 13) {
      lines.push_back(line);
      previous = line;
      line.clear();
    }
  }
  return lines;
}

void CheckLines(const std::vector<Key>& keys) {
  vortan::ScriptedFrontend front;
  for (const Key& key : keys) front.Press(key);
  vortan::Console console(front);
  vortan::InstallConsole(&console);
  std::vector<std::string> lines;
  try {
    for (;;) {
      lines.push_back(vortan::ReadText(console, 255));
      vortan::SkipLine(console);
      Check(vortan::IoResult == 0, "a text read failed");
    }
  } catch (const RunEnd&) {
    // The keys ran out, or the break key came, while a line was being collected.
  }
  vortan::InstallConsole(nullptr);
  const std::vector<std::string> expected = ModelLines(keys);
  Check(lines.size() == expected.size(), "number of lines",
        std::to_string(lines.size()) + " / " + std::to_string(expected.size()));
  for (std::size_t i = 0; i < lines.size(); ++i)
    Check(lines[i] == expected[i], "line", "\"" + lines[i] + "\" / \"" + expected[i] + "\"");
}

// Number, text and key reads in an order the selector gives; only a number that is not one
// may fail (106), and the editor goes on after the failure is taken.
void MixedReads(const std::vector<Key>& keys, std::uint8_t selector) {
  vortan::ScriptedFrontend front;
  for (const Key& key : keys) front.Press(key);
  vortan::Console console(front);
  vortan::InstallConsole(&console);
  vortan::TakeIoResult();
  try {
    for (unsigned step = 0;; ++step) {
      switch ((selector >> (2 * (step % 4))) & 3) {
        case 0: vortan::ReadInteger(console); break;
        case 1: vortan::ReadReal(console); break;
        case 2: Check(vortan::ReadText(console, 255).size() <= 126, "line too long"); break;
        case 3: console.ReadKey(); continue;
      }
      vortan::SkipLine(console);
      const int result = vortan::TakeIoResult();
      Check(result == 0 || result == 106, "read failed", std::to_string(result));
      const vortan::TextScreen& screen = console.Screen();
      Check(screen.CursorColumn() >= 1 && screen.CursorColumn() <= vortan::kScreenColumns &&
                screen.CursorRow() >= 1 && screen.CursorRow() <= vortan::kScreenRows,
            "cursor off the screen");
    }
  } catch (const RunEnd& end) {
    Check(end.exitCode == 255, "the keys ended the run with an exit code other than 255");
  }
  vortan::InstallConsole(nullptr);
  vortan::TakeIoResult();
}

void CheckCp437RoundTrips(std::string_view bytes) {
  // A name of the program becomes a host name and back unchanged.
  Check(vortan::Utf8ToCp437(vortan::Cp437ToUtf8(bytes)) == bytes, "host name round trip");
  // What the screen shows (control codes as glyphs) reads back as the same codes.
  const std::string shown = vortan::Cp437TextToUtf8(bytes, true);
  std::size_t pos = 0;
  std::string back;
  while (pos < shown.size()) {
    char32_t c = 0;
    Check(vortan::DecodeUtf8(shown, pos, c), "the screen's own UTF-8 is malformed");
    bool found = false;
    back += static_cast<char>(vortan::UnicodeToCp437(c, found));
    Check(found, "a screen glyph has no code");
  }
  Check(back == bytes, "screen glyph round trip");
  // Arbitrary bytes as UTF-8 input: every step advances, every character found maps back.
  pos = 0;
  while (pos < bytes.size()) {
    const std::size_t before = pos;
    char32_t c = 0;
    const bool ok = vortan::DecodeUtf8(bytes, pos, c);
    Check(pos > before && pos <= bytes.size(), "DecodeUtf8 did not advance");
    if (!ok) {
      Check(pos == before + 1, "a malformed character is not passed over by one byte");
      continue;
    }
    // Only the shortest form of a character in Unicode's range is taken.
    std::string again;
    vortan::AppendUtf8(again, c);
    Check(again == bytes.substr(before, pos - before), "DecodeUtf8 took a malformed form");
    Check(c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF), "DecodeUtf8 beyond Unicode");
    bool found = false;
    const std::uint8_t code = vortan::UnicodeToCp437(c, found);
    if (found && c >= 0x20 && c != 0x7F)
      Check(vortan::kCp437ToUnicode[code] == c, "UnicodeToCp437 gives another character");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::vector<Key> keys = BatchKeys(bytes);
  const std::vector<Key> expected = TableKeys(bytes);
  Check(keys == expected, "batch keys differ from the table",
        std::to_string(keys.size()) + " / " + std::to_string(expected.size()));
  if ((data[0] & 1) == 0)
    CheckLines(keys);
  else
    MixedReads(keys, static_cast<std::uint8_t>(data[0] >> 1 | data[0] << 7));
  CheckCp437RoundTrips(bytes);
  return 0;
}
