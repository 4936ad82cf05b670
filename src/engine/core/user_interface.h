#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/message_catalogue.h"

namespace velmor {

enum class Answer { yes, no };

// What `--force` does to a question.
enum class WhenForced {
  answer_yes,  // the question is logged with " y" and not asked
  ask,         // asked all the same (the restart question)
};

// Whether the console shows " [y/n]" after the question's text.
enum class YesNoSuffix { shown, hidden };

// A yes/no question. On the console only one reply decides: "y" when
// `default_answer` is no, "n" when it is yes; every other reply, an empty line
// included, takes the default's course.
struct Question {
  std::string text;
  Answer default_answer = Answer::no;
  WhenForced when_forced = WhenForced::answer_yes;
  YesNoSuffix suffix = YesNoSuffix::shown;
  std::string message_key;  // the catalogue entry it comes from, when it does (the wizard's
                            // test mode answers with that entry's default action)
};

// A notice that a long step is running (a child program that shows nothing
// itself). Destroying it takes the notice away.
class BusyNotice {
 public:
  virtual ~BusyNotice() = default;
  // Called now and then while the step runs, with the seconds it has taken so
  // far; keeps the notice alive (a busy indicator has no end value).
  virtual void elapsed(int seconds) = 0;
};

// How the engine asks and tells the user something, whatever the front-end: the
// console of a command-line run or the wizard's dialogs. The engine decides what is
// said and what an answer means; the front-end decides only how it is shown.
// Calls come from the thread running the step; an implementation that must show
// things on another thread (the wizard's window thread) hands them over itself and
// blocks until a question is answered.
class UserInterface {
 public:
  virtual ~UserInterface() = default;

  // Asks a yes/no question and blocks until it is answered. When no answer can be
  // had (standard input closed) the answer is Answer::no, the course that changes
  // nothing.
  virtual Answer ask(const Question& question) = 0;

  // Shows a finished text of the given kind; returns when it has been shown (a
  // dialog: when it was closed).
  virtual void show(MessageType type, const std::string& text) = 0;

  // Shows a busy notice with `text` until the returned object is destroyed.
  virtual std::unique_ptr<BusyNotice> busy(const std::string& text) = 0;
};

// Shows the catalogue message `key` formatted with `args`, with the message's own type.
void show_message(UserInterface& ui, std::string_view key, const std::vector<std::string>& args = {});

// Asks the catalogue question `key` formatted with `args`. `default_answer` is the
// course of a reply that is not the deciding one (see Question).
Answer ask_message(UserInterface& ui, std::string_view key, const std::vector<std::string>& args,
                   Answer default_answer, WhenForced when_forced = WhenForced::answer_yes,
                   YesNoSuffix suffix = YesNoSuffix::shown);

}  // namespace velmor
