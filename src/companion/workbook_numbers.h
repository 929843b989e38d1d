#pragma once
// An xlsx workbook made anew with its worksheets' number texts exact (sheet_numbers.h), by
// libzip: the worksheets' XML is read, given its numbers anew and compressed again a piece at
// a time, and every other part is copied as it is, still compressed, so the memory stays
// small whatever the workbook's size.
#include <string>

namespace vortan {

/// Reads the workbook in the open file from and writes the new one to the open file to,
/// from its start (it is cut to what is written); both are used by position, whatever their
/// offsets. False with error when the workbook cannot be read or the new one not written.
bool MakeWorkbookNumbersExact(int from, int to, std::string& error);

}  // namespace vortan
