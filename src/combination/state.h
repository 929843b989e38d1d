#pragma once
// The program-wide state through which the phases of a run hand their results to one another.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/record_layout.h"
#include "runtime/real6.h"
#include "runtime/record_file.h"
#include "runtime/text_file.h"

namespace vortan {

using formats::CombinedRecord;
using formats::ResultRecord;
using formats::kCombinedSlots;
using formats::kMaxFrames;
using formats::kRecordGroups;
using formats::kResultSlots;

inline constexpr int kMaxCombinations = kCombinedSlots;
inline constexpr int kFactorLoadCases = 10;            // per frame in FactorTable
inline constexpr int kRecordLoadCases = kResultSlots;  // per frame in a result record
inline constexpr int kGroups = kRecordGroups;

struct ProgramState {
  std::int16_t FileCount = 0;
  std::int16_t CombinationCount = 0;
  std::array<std::string, kMaxFrames + 1> FrameFileName;  // by frame from 1, at most 255 characters
  std::string BaseName;                                   // at most 12
  std::string ProjectTitle = " ";                         // at most 60
  std::string ProjectCode = " ";                          // at most 8
  std::string FrameCode = " ";                            // at most 10
  std::int16_t BarCount = 0;
  std::array<std::int16_t, kMaxFrames + 1> LoadCaseCount{};  // [1..kMaxFrames]
  /// [combination 1..50][load case 1..10][frame 1..kMaxFrames]; index 0 unused.
  std::array<std::array<std::array<real6, kMaxFrames + 1>, kFactorLoadCases + 1>,
             kMaxCombinations + 1>
      FactorTable{};
  char Answer = 0;
  std::int16_t PageNumber = 0;
  std::int16_t LineCount = 0;
  std::string SeparatorLine;  // at most 80

  /// The run's own choices, from its command line: the name of the listing and the combined
  /// result file in place of frame 1's (empty: frame 1's), and the directory that is both
  /// home and work directory in place of CONFIG.KT's (empty: CONFIG.KT's).
  std::string OutputName;
  std::string WorkOverride;
  /// Lines for standard error after a normal end (results older than their frame's data).
  std::vector<std::string> Warnings;

  TextFile Listing;
  RecordFile ResultFile[kMaxFrames + 1];
  RecordFile CombinedFile;
};

/// The state of the run (tests reset it with ResetProgramState).
ProgramState& State();
void ResetProgramState();

}  // namespace vortan
