/*
 * Only a root caller forks; the child drops its ids, runs the check and sends the answer back as
 * its exit status.
 */
#include "support/as_other_user.h"

#include <sys/wait.h>
#include <unistd.h>

namespace velmor::testing {

bool run_without_root(const std::function<bool()>& check) {
  if (geteuid() != 0) return check();
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    constexpr uid_t NOBODY = 65534;
    // The group must change first, since the process may no longer change it once setuid has given
    // up root.
    if (setgid(NOBODY) != 0 || setuid(NOBODY) != 0) _exit(2);
    _exit(check() ? 0 : 1);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace velmor::testing
