/*
 * Puts yes/no questions to the user over a pair of streams and hands plain messages and busy texts
 * to the logger. A question settled by the forced mode never touches the streams.
 */
#include "engine/console/console_user_interface.h"

#include <string>

#include "engine/util/text_util.h"

namespace velmor {
namespace {

// The console has no busy indicator: the text printed when the step starts is it.
class ConsoleBusyNotice : public BusyNotice {
 public:
  void elapsed(int) override {}
};

}  // namespace

ConsoleUserInterface::ConsoleUserInterface(ConsoleLogger& logger, Forced forced, std::istream& in,
                                           std::ostream& out)
    : logger_(logger), forced_(forced), in_(in), out_(out) {}

Answer ConsoleUserInterface::ask(const Question& question) {
  const bool suffix = question.suffix == YesNoSuffix::shown;
  const std::string prompt = question.text + (suffix ? " [y/n]" : "");
  if (forced_ == Forced::yes && question.when_forced == WhenForced::answer_yes) {
    logger_.info(suffix ? prompt + " y" : prompt);
    return Answer::yes;
  }
  // The prompt has no line break, so without the flush it could stay in the buffer while getline
  // waits.
  out_ << prompt << ' ' << std::flush;
  std::string reply;
  if (!std::getline(in_, reply)) {
    out_ << '\n' << std::flush;
    return Answer::no;
  }
  const std::string_view word = trim(reply);
  // Only the exact word opposing the default counts: with default no, "yes" gives no; with default
  // yes, "no" gives yes.
  if (question.default_answer == Answer::no) return word == "y" ? Answer::yes : Answer::no;
  return word == "n" ? Answer::no : Answer::yes;
}

void ConsoleUserInterface::show(MessageType, const std::string& text) { logger_.info(text); }

std::unique_ptr<BusyNotice> ConsoleUserInterface::busy(const std::string& text) {
  logger_.info(text);
  return std::make_unique<ConsoleBusyNotice>();
}

}  // namespace velmor
