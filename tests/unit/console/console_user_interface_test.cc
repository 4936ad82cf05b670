/*
 * Drives the console's yes/no questions and catalogue messages through string streams, so that the
 * tests need no terminal. Two outputs are kept apart: what the logger prints goes to log_console,
 * while a question that is really asked goes to out and its reply comes from in. The streams, the
 * context and the logger are declared before the ConsoleUserInterface built on them, so they
 * outlive it. A parameterised test covers typed replies; the others cover forced answers and
 * messages with arguments.
 */
#include "engine/console/console_user_interface.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "support/fake_context.h"

namespace velmor {
namespace {

using ::testing::HasSubstr;

Question question_of(std::string text, Answer default_answer,
                     WhenForced when_forced = WhenForced::answer_yes,
                     YesNoSuffix suffix = YesNoSuffix::shown) {
  Question question;
  question.text = std::move(text);
  question.default_answer = default_answer;
  question.when_forced = when_forced;
  question.suffix = suffix;
  return question;
}

struct AskCase {
  const char* name;
  const char* input;  // what the user types; "<closed>" for a closed input
  Answer default_answer;
  Answer expected;
};

class ConsoleAskTest : public ::testing::TestWithParam<AskCase> {};

TEST_P(ConsoleAskTest, OnlyTheDecidingReplyLeavesTheDefault) {
  const AskCase& c = GetParam();
  std::ostringstream out, log_console;
  // A closed input is an empty stream, whose first read meets the end of file, whereas "\n" still
  // delivers one empty line. With a default of yes the two differ: the empty line gives yes, the
  // closed input gives no.
  std::istringstream in(std::string(c.input) == "<closed>" ? "" : c.input);
  const platform::Context context = velmor::testing::context_with_environment({});
  ConsoleLogger logger(false, log_console, context);
  ConsoleUserInterface ui(logger, Forced::no, in, out);
  EXPECT_EQ(ui.ask(question_of("Uninstall?", c.default_answer)), c.expected);
  EXPECT_THAT(out.str(), ::testing::StartsWith("Uninstall? [y/n]"));
}

// The deciding replies are paired with the opposite default, because "y" with a default of yes
// would pass even if the reply were ignored.
INSTANTIATE_TEST_SUITE_P(
    Replies, ConsoleAskTest,
    ::testing::Values(AskCase{"YesDecidesWhenDefaultIsNo", "y\n", Answer::no, Answer::yes},
                      AskCase{"YesWithBlanks", "  y \r\n", Answer::no, Answer::yes},
                      AskCase{"EmptyLineTakesDefaultNo", "\n", Answer::no, Answer::no},
                      AskCase{"OtherWordTakesDefaultNo", "yes please\n", Answer::no, Answer::no},
                      AskCase{"NoDecidesWhenDefaultIsYes", "n\n", Answer::yes, Answer::no},
                      AskCase{"EmptyLineTakesDefaultYes", "\n", Answer::yes, Answer::yes},
                      AskCase{"ClosedInputAnswersNo", "<closed>", Answer::yes, Answer::no}),
    [](const ::testing::TestParamInfo<AskCase>& info) { return info.param.name; });

TEST(ConsoleUserInterfaceTest, ForceAnswersYesWithoutReadingUnlessTheQuestionMustBeAsked) {
  std::ostringstream out, log_console;
  std::istringstream in("n\n");
  const platform::Context context = velmor::testing::context_with_environment({});
  ConsoleLogger logger(false, log_console, context);
  ConsoleUserInterface ui(logger, Forced::yes, in, out);

  EXPECT_EQ(ui.ask(question_of("Remove it?", Answer::no)), Answer::yes);
  EXPECT_EQ(ui.ask(question_of("Again?", Answer::yes, WhenForced::answer_yes, YesNoSuffix::hidden)), Answer::yes);
  // Forced questions are echoed through the logger and leave out empty. With the suffix shown the
  // line ends in the given answer; with it hidden only the question text is printed.
  EXPECT_EQ(log_console.str(), "Remove it? [y/n] y\nAgain?\n");
  EXPECT_EQ(out.str(), "");

  // The restart question is asked even with --force.
  EXPECT_EQ(ui.ask(question_of("Reboot?", Answer::no, WhenForced::ask)), Answer::no);
  EXPECT_EQ(out.str(), "Reboot? [y/n] ");
}

TEST(ConsoleUserInterfaceTest, CatalogueMessagesAndBusyNoticesArePrintedThroughTheLogger) {
  std::ostringstream out, log_console;
  std::istringstream in("y\n");
  const platform::Context context = velmor::testing::context_with_environment({});
  ConsoleLogger logger(false, log_console, context);
  ConsoleUserInterface ui(logger, Forced::no, in, out);
  show_message(ui, "lureg_not_exist", {"Lumetra", "/opt/l/bin/lureg"});
  { auto notice = ui.busy(">>> Registering Lumetra ..."); notice->elapsed(3); }
  // Matched as a substring, because the message and the busy notice land in the same stream.
  EXPECT_THAT(log_console.str(), HasSubstr("Failed to register the Lumetra software.\n The registration "
                                           "executable '/opt/l/bin/lureg' does not exist.\n"));
  EXPECT_THAT(log_console.str(), HasSubstr(">>> Registering Lumetra ...\n"));
  EXPECT_EQ(ask_message(ui, "uninstall_product", {"Lumetra"}, Answer::no), Answer::yes);
  EXPECT_EQ(out.str(), "Do you wish to uninstall the Lumetra software? [y/n] ");
}

}  // namespace
}  // namespace velmor
