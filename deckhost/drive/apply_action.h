// Taking an action: one code path for a step of a scenario's timeline and
// an action from a live session's page, so that a recorded session replays
// exactly.
#pragma once

#include <stdexcept>
#include <string>

#include "deckhost/drive/step.h"

namespace deckhost {

class Session;

// An action that cannot be taken now: a gauge removed that is not placed, a
// fault aimed at an exchange the frame has already made.
class ActionError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Applies an action to the session, in its current frame (between
// Session::start_frame and finish_frame; frame 0 before the first). `label`
// names the action where the faults it sets report what they did: a step's
// JSON pointer. Expectations and phases change nothing in the session and
// are left alone. Throws ActionError, or what the session throws.
void apply_action(const Action& action, const std::string& label, Session& session);
void apply_action(const StepAction& action, const std::string& label, Session& session);

}  // namespace deckhost
