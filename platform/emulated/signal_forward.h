// Handing a caught fault signal on to the action that was installed before ours.
#pragma once

#include <csignal>

namespace emu {

// Calls `action`'s handler for `signal` and returns true; false when it has none
// (default or ignore), so the caller chooses what happens then.
inline bool forwardToAction(const struct sigaction& action, int signal, siginfo_t* info,
                            void* context) {
  if ((action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction != nullptr) {
    action.sa_sigaction(signal, info, context);
    return true;
  }
  if (action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN &&
      action.sa_handler != nullptr) {
    action.sa_handler(signal);
    return true;
  }
  return false;
}

}  // namespace emu
