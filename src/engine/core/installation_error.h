#pragma once

#include <functional>
#include <stdexcept>
#include <string>

namespace velmor {

// The log operation an error prints itself through when it is created.
using LogFunction = std::function<void(const std::string&)>;

// A hard error that ends the run. Its text is "Error: " followed by the message.
// When a log operation is given, it is called once, at creation, with that text,
// so the error reaches the console and the installer log at the moment it arises.
class InstallationError : public std::runtime_error {
 public:
  explicit InstallationError(const std::string& error, LogFunction log = nullptr);

  const std::string& error() const { return error_; }
  const LogFunction& log() const { return log_; }

 private:
  std::string error_;
  LogFunction log_;
};

// A failure of the installation itself: also reported to the statistics server
// when the user allows reporting.
class InstallationFailure : public InstallationError {
 public:
  using InstallationError::InstallationError;
};

}  // namespace velmor
