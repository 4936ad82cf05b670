#pragma once

#include <deque>
#include <string>
#include <vector>

#include "engine/core/user_interface.h"

namespace velmor::testing {

// A front-end for tests: records every question, message and busy notice, and
// answers questions from a scripted list (the question's default when it runs out).
class RecordingUserInterface : public UserInterface {
 public:
  struct Shown {
    MessageType type;
    std::string text;
  };

  std::deque<Answer> answers;          // next answers, front first
  std::vector<Question> questions;     // asked, in order
  std::vector<Shown> messages;         // shown, in order
  std::vector<std::string> busy_texts; // busy notices opened, in order
  int open_busy_notices = 0;           // notices not yet taken away
  std::vector<int> elapsed_reports;    // seconds reported to any notice

  Answer ask(const Question& question) override;
  void show(MessageType type, const std::string& text) override;
  std::unique_ptr<BusyNotice> busy(const std::string& text) override;
};

}  // namespace velmor::testing
