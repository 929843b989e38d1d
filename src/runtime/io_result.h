#pragma once
// The input/output result and the run-time error exit.
#include <cstdint>
#include <source_location>
#include <string>

namespace vortan {

/// 0 while no failure is pending; a failing operation sets its error number.
extern std::int16_t IoResult;

/// Sets IoResult to number unless a failure is already pending.
void SetIoResult(int number);
/// Ends the run through RunTimeErrorExit when IoResult is non-zero.
void IoCheck(std::source_location where = std::source_location::current());
/// Returns IoResult and resets it to 0.
std::int16_t TakeIoResult();

/// "Runtime error NNN at SSSS:OOOO." where SSSS names the source file of the check site and
/// OOOO its line.
std::string RunTimeErrorMessage(int number, std::source_location where);
/// What the run-time error exit calls first: the text files set it, so that the listing keeps
/// everything written before a failure.
void SetExitFlush(void (*flush)());
/// Calls the exit flush (IoResult kept as it was), then throws RunEnd{RunTimeError} with the
/// message and the number's low byte as exit code.
[[noreturn]] void RunTimeErrorExit(int number,
                                   std::source_location where = std::source_location::current());

}  // namespace vortan
