/*
 * Turns catalogue keys into finished texts, so a front-end never has to fill placeholders.
 */
#include "engine/core/user_interface.h"

namespace velmor {

void show_message(UserInterface& ui, std::string_view key, const std::vector<std::string>& args) {
  ui.show(get_message(key).type, format_message(key, args));
}

// The catalogue's type and default_action are not consulted: default_answer alone sets the
// default, so callers must choose it deliberately.
Answer ask_message(UserInterface& ui, std::string_view key, const std::vector<std::string>& args,
                   Answer default_answer, WhenForced when_forced, YesNoSuffix suffix) {
  Question question;
  question.text = format_message(key, args);
  question.default_answer = default_answer;
  question.message_key = std::string(key);
  question.when_forced = when_forced;
  question.suffix = suffix;
  return ui.ask(question);
}

}  // namespace velmor
