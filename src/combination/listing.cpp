#include "combination/listing.h"

#include <string>
#include <vector>

#include "combination/combining.h"
#include "combination/frame_data.h"
#include "combination/state.h"
#include "formats/listing_texts.h"
#include "runtime/host_file.h"
#include "runtime/io_result.h"
#include "runtime/number_text.h"
#include "runtime/short_string.h"
#include "services/listing_header.h"
#include "services/screen_frame.h"

namespace vortan {

// where defaults to the calling line, so a failed write is checked under the caller's location
// instead of this helper's.
void ListingLine(std::string_view text, std::source_location where) {
  WriteLine(State().Listing, text);
  IoCheck(where);
}

namespace {

void WriteTitlePage() {
  ProgramState& s = State();
  ListingLine(s.SeparatorLine);
  ListingLine(ListingTitleLine);
  ListingLine(ListingVersionLine);
  ListingLine(s.SeparatorLine);
  for (int i = 0; i < 6; ++i) ListingLine(" ");
  ListingLine(std::string(19, ' ') + "*  VORTAN  *");
  ListingLine();
  // Accents by over-striking: a backspace puts the tilde on the letter before it.
  ListingLine(std::string(32, ' ') + "versa\b~o setembro/1989");
  ListingLine();
  ListingLine(std::string(27, ' ') + "autor:Ravindel");
  for (int i = 0; i < 6; ++i) ListingLine();
  ListingLine(s.SeparatorLine);
  for (int i = 0; i < 10; ++i) ListingLine();
  // Shift-out prints the rest of the line in double width.
  ListingLine("\x0e" + std::string(10, ' ') + "M'\bODULO DE COMBINAC~\bOES");
}

}  // namespace

bool ListingPageTest() {
  ProgramState& s = State();
  if (!ListingPageFull(s.LineCount)) return false;
  // The count restarts at the same value the first table page begins with, so both kinds of page
  // fill alike.
  s.LineCount = kListingLinesAfterBreak;
  StartListingPage(s.Listing, s.PageNumber, s.ProjectTitle);
  return true;
}

void RefuseOutputsThatAreInputs() {
  const ProgramState& s = State();
  const std::string listing = Join(s.BaseName, ".CMB");
  const std::string outputs[] = {listing, CombinedFileName()};
  // Named as the run opens them, each looked at once.
  struct Input {
    std::string name;
    HostFileLook look;
  };
  std::vector<Input> inputs;
  for (int k = 1; k <= s.FileCount; ++k)
    for (const std::string& name : {Join(s.FrameFileName[k], ".DAT"), ResultFileName(k)})
      inputs.push_back({name, LookAtFile(name)});
  for (const std::string& output : outputs) {
    const HostFileLook look = LookAtFile(output);
    // A device (the listing on /dev/null, say) takes what is written without losing a byte.
    if (look.kind != HostFileLook::Kind::Regular) continue;
    for (const Input& input : inputs) {
      if (!look.SameFileAs(input.look)) continue;
      SetIoResult(5);
      NoteFailedOpen(5, HostFileName(output), "the same file as " + HostFileName(input.name));
      IoCheck();
    }
    // The combined result file must not be the listing either.
    inputs.push_back({output, look});
  }
}

void WriteCombinationListing() {
  ProgramState& s = State();
  RefuseOutputsThatAreInputs();
  // Locked for this run to its end: a second run of the same name refuses to start writing.
  CreateText(s.Listing, Join(s.BaseName, ".CMB"), true);
  IoCheck();
  s.PageNumber = 0;
  StartListingPage(s.Listing, s.PageNumber, s.ProjectTitle);
  s.SeparatorLine = Cut(std::string(7, ' ') + std::string(80, '-'), 80);
  WriteTitlePage();
  StartListingPage(s.Listing, s.PageNumber, s.ProjectTitle);
  ListingLine(s.SeparatorLine);
  s.LineCount = kListingLinesAfterBreak;

  for (int combination = 1; combination <= s.CombinationCount; ++combination) {
    ListingLine();
    ++s.LineCount;
    ListingLine(std::string(formats::kListingCombinationHeading) + FormatInteger(combination, 3));
    ++s.LineCount;
    for (int frame = 1; frame <= s.FileCount; ++frame) {
      for (int loadCase = 1; loadCase <= s.LoadCaseCount[frame]; ++loadCase) {
        ListingPageTest();
        ListingLine(std::string(formats::kListingFactorStart) + FormatInteger(frame, 2) +
                    std::string(formats::kListingFactorCase) + FormatInteger(loadCase, 2) +
                    std::string(formats::kListingFactorEquals) +
                    FormatReal(s.FactorTable[combination][loadCase][frame], 10, 4));
        ++s.LineCount;
      }
    }
  }
  DrawHeaderPanel(s.FrameFileName[1], s.ProjectCode, s.FrameCode);
}

}  // namespace vortan
