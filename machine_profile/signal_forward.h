// Handing a caught fault signal on to the action that was installed before ours.
#pragma once

#include <csignal>

namespace machine_profile {

// Calls `action`'s handler for `signal` and returns true; false when it has none
// (default or ignore), so the caller chooses what happens then.
bool forwardToAction(const struct sigaction& action, int signal, siginfo_t* info, void* context);

}  // namespace machine_profile
