#pragma once

#include <iostream>

#include "engine/core/user_interface.h"
#include "engine/log/console_logger.h"

namespace velmor {

// Whether `--force` was given: questions are answered "y" without asking.
enum class Forced { no, yes };

// The command line's questions and messages, on the console.
//
// A question prints its text followed by " [y/n]" (unless the question hides the
// suffix) and reads one line from `in`; the one deciding reply ("y" when the
// default is no, "n" when it is yes; white space around it ignored) takes its
// course, every other line the default's. A closed input answers no. With
// Forced::yes a question that allows it is not asked: its text followed by " y"
// (just its text when the suffix is hidden) goes to the logger and the answer is
// yes. Messages and busy notices are printed through the logger, so they reach
// the installer log as well.
class ConsoleUserInterface : public UserInterface {
 public:
  ConsoleUserInterface(ConsoleLogger& logger, Forced forced, std::istream& in = std::cin,
                       std::ostream& out = std::cout);

  Answer ask(const Question& question) override;
  void show(MessageType type, const std::string& text) override;
  std::unique_ptr<BusyNotice> busy(const std::string& text) override;

 private:
  ConsoleLogger& logger_;
  Forced forced_;
  std::istream& in_;
  std::ostream& out_;
};

}  // namespace velmor
