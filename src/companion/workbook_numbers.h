#pragma once
// An xlsx workbook made anew with its worksheets' number texts exact (sheet_numbers.h), by
// libzip: each worksheet's XML is read a piece at a time, given its numbers anew into a
// scratch file and compressed again from there; every other part is copied as it is, still
// compressed. The memory stays small whatever the workbook's size.
#include <string>

namespace vortan {

/// Rows of a worksheet written apart from the library: XML <row> elements in the open file
/// fd, put in before the end of the sheet's data, and the sheet's dimension with them.
struct SheetRows {
  std::string part;       ///< "xl/worksheets/sheet1.xml"
  int fd = -1;            ///< read from its start to its end
  std::string dimension;  ///< "A1:J61"
};

/// Reads the workbook in the open file from and writes the new one to the open file to, from
/// its start (it is cut to what is written); the open file scratch is cut and holds the
/// worksheets' new XML meanwhile. All are used by position, whatever their offsets. False
/// with error when the workbook cannot be read or the new one not written.
bool MakeWorkbookNumbersExact(int from, int to, int scratch, std::string& error,
                              const SheetRows* rows = nullptr);

}  // namespace vortan
