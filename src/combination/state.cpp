/*
 * Owns the single ProgramState; a reset destroys it, so earlier references become invalid.
 */
#include "combination/state.h"

#include <memory>

namespace vortan {

namespace {
std::unique_ptr<ProgramState> state = std::make_unique<ProgramState>();
}

ProgramState& State() { return *state; }

void ResetProgramState() { state = std::make_unique<ProgramState>(); }

}  // namespace vortan
