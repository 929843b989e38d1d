#pragma once
// An xlsx workbook made anew with its worksheets' number texts exact (sheet_numbers.h), by
// libzip: each worksheet's XML is read a piece at a time, given its numbers anew into a
// scratch file and compressed again from there; every other part is copied as it is, still
// compressed. The memory stays small whatever the workbook's size.
#include <string>

namespace vortan {

/// Reads the workbook in the open file from and writes the new one to the open file to, from
/// its start (it is cut to what is written); the open file scratch is cut and holds the
/// worksheets' new XML meanwhile. All are used by position, whatever their offsets. False
/// with error when the workbook cannot be read or the new one not written.
bool MakeWorkbookNumbersExact(int from, int to, int scratch, std::string& error);

}  // namespace vortan
