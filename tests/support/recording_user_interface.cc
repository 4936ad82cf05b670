/*
 * Keeps what the code under test sends to its user interface and replies from the `answers` queue.
 * Busy notices write back through a reference to the interface that made them, so it must outlive
 * them.
 */
#include "support/recording_user_interface.h"

namespace velmor::testing {
namespace {

class RecordingBusyNotice : public BusyNotice {
 public:
  // The constructor and destructor change the count in pairs, so zero means that no notice is
  // still held.
  explicit RecordingBusyNotice(RecordingUserInterface& ui) : ui_(ui) { ++ui_.open_busy_notices; }
  ~RecordingBusyNotice() override { --ui_.open_busy_notices; }
  void elapsed(int seconds) override { ui_.elapsed_reports.push_back(seconds); }

 private:
  RecordingUserInterface& ui_;
};

}  // namespace

Answer RecordingUserInterface::ask(const Question& question) {
  questions.push_back(question);
  if (answers.empty()) return question.default_answer;
  const Answer answer = answers.front();
  answers.pop_front();
  return answer;
}

void RecordingUserInterface::show(MessageType type, const std::string& text) {
  messages.push_back({type, text});
}

std::unique_ptr<BusyNotice> RecordingUserInterface::busy(const std::string& text) {
  busy_texts.push_back(text);
  return std::make_unique<RecordingBusyNotice>(*this);
}

}  // namespace velmor::testing
