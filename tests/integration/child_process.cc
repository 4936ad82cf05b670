/*
 * Starts a program with posix_spawn, its output and error on pipes, and collects both texts and
 * the exit status. The constructor sets up the child's descriptors and environment and keeps the
 * read ends of the pipes; wait() drains them until both close, reaps the child and clears pid_.
 * The cleared pid_ tells the destructor that nothing is left to kill or reap, so wait() is meant
 * for one call per object.
 */
#include "integration/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

extern char** environ;

namespace velmor::testing {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const ChildSetup& setup) {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  if (setup.stdin_path) posix_spawn_file_actions_addopen(&actions, 0, setup.stdin_path->c_str(), O_RDONLY, 0);
  // Comes after the copies onto 1 and 2, because a pipe end may itself have the number 3 and is
  // overwritten here.
  if (setup.fd3) posix_spawn_file_actions_adddup2(&actions, *setup.fd3, 3);
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    if (std::find(setup.unset.begin(), setup.unset.end(), name) != setup.unset.end() || setup.set.count(name)) continue;
    environment.push_back(entry);
  }
  for (const auto& [name, value] : setup.set) environment.push_back(name + "=" + value);
  // The pointers are taken once the vector is complete, since growing it could move the strings.
  std::vector<char*> env_pointers;
  for (auto& entry : environment) env_pointers.push_back(entry.data());
  env_pointers.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> pointers;
  for (auto& a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  int rc = ::posix_spawn(&pid_, pointers[0], &actions, nullptr, pointers.data(), env_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  out_fd_ = out[0];
  err_fd_ = err[0];
  if (rc != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + argv[0]);
  }
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  if (out_fd_ >= 0) ::close(out_fd_);
  if (err_fd_ >= 0) ::close(err_fd_);
}

ChildResult ChildProcess::wait(std::chrono::seconds hang_guard) {
  ChildResult result;
  auto deadline = std::chrono::steady_clock::now() + hang_guard;
  pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  while (open > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ADD_FAILURE() << "the child did not end within " << hang_guard.count() << " s; killed";
      ::kill(pid_, SIGKILL);
      break;
    }
    // An interrupted poll starts over with the time left recomputed; a timeout returns 0 and meets
    // the deadline check.
    if (::poll(fds, 2, static_cast<int>(left.count())) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[8192];
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        // End of file or a read error; poll skips a negative descriptor.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  ::waitpid(pid_, &status, 0);
  // The number may be reused after the reaping, so the destructor must not signal it.
  pid_ = -1;
  // A child ended by a signal has no exit status and gives -1.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace velmor::testing
