#include "runtime/io_result.h"

#include <cstdio>
#include <string_view>

#include "platform/run_end.h"

namespace vortan {

std::int16_t IoResult = 0;

namespace {
void (*exitFlush)() = nullptr;
}  // namespace

void SetExitFlush(void (*flush)()) { exitFlush = flush; }

void SetIoResult(int number) {
  if (IoResult == 0) IoResult = static_cast<std::int16_t>(number);
}

void IoCheck(std::source_location where) {
  if (IoResult != 0) RunTimeErrorExit(IoResult, where);
}

std::int16_t TakeIoResult() {
  std::int16_t r = IoResult;
  IoResult = 0;
  return r;
}

namespace {

// SSSS: a 16-bit FNV-1a hash of the source file's base name, so that a reported location
// points at one file; OOOO: the line of the check site.
unsigned FileTag(std::string_view path) {
  auto slash = path.find_last_of('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  std::uint32_t h = 2166136261u;
  for (unsigned char c : path) {
    h ^= c;
    h *= 16777619u;
  }
  return (h ^ (h >> 16)) & 0xFFFFu;
}

}  // namespace

std::string RunTimeErrorMessage(int number, std::source_location where) {
  char text[64];
  std::snprintf(text, sizeof text, "Runtime error %03u at %04X:%04X.",
                static_cast<unsigned>(number) & 0xFFu, FileTag(where.file_name()),
                static_cast<unsigned>(where.line()) & 0xFFFFu);
  return text;
}

void RunTimeErrorExit(int number, std::source_location where) {
  // The listing keeps everything written before the failure.
  int pending = IoResult;
  IoResult = 0;
  if (exitFlush != nullptr) exitFlush();
  IoResult = static_cast<std::int16_t>(pending);
  RunEnd end;
  end.kind = RunEnd::Kind::RunTimeError;
  end.exitCode = static_cast<int>(static_cast<unsigned>(number) & 0xFFu);
  end.message = RunTimeErrorMessage(number, where);
  throw end;
}

}  // namespace vortan
