/*
 * Formats the clock's date and time, and makes runs of at most 255 blanks.
 */
#pragma once
#include <string>

namespace vortan {

std::string DateText();  // "05/09/89", "01/03/100"
std::string TimeText();  // "09:05:03"
std::string Blanks(int count);

}  // namespace vortan
