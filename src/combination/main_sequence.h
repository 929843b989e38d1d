#pragma once

namespace vortan {

/// The whole run, from the configuration to the closing banner. Every way out of a run
/// leaves by a thrown RunEnd.
[[noreturn]] void RunCombinationModule();

}  // namespace vortan
