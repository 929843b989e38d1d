#pragma once
// DOS-style names on a POSIX file system, in one place: the drive prefix is dropped, a
// backslash separates directories, an existing file is found whatever the case of its name,
// and names are code page 437 text that the host sees as UTF-8.
#include <string>
#include <string_view>

namespace vortan {

std::string Cp437ToUtf8(std::string_view cp437);
/// Characters without a code page 437 form become '?'.
std::string Utf8ToCp437(std::string_view utf8);

/// The first steps of HostPath, for a name still to be taken apart (a mask of the file
/// picker): the drive prefix dropped and '\' turned to '/'; still code page 437.
std::string SlashedPath(std::string_view dosName);
/// Host path for a name of the program: drive prefix dropped, '\' to '/', converted to
/// UTF-8, and each component matched case-blind against what exists (an exact match first).
/// A component that exists in no case is kept as given, so a file to be created gets the
/// name as typed, and one that differs only in case is replaced.
std::string HostPath(std::string_view dosName);
/// The case-blind part of HostPath alone, for a name that is already a host path (UTF-8,
/// '/' between directories): "work/port1.cmb" is "work/PORT1.CMB" when only that exists.
std::string CaseBlindPath(std::string_view hostPath);

}  // namespace vortan
