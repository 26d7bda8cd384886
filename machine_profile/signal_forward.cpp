/*
 * Calls the handler an action holds, with three arguments under SA_SIGINFO and otherwise with the
 * signal alone; a default, ignored or null handler gives false.
 */
#include "machine_profile/signal_forward.h"

namespace machine_profile {

bool forwardToAction(const struct sigaction& action, int signal, siginfo_t* info, void* context) {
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

}  // namespace machine_profile
