#pragma once

#include <functional>
#include <string>

namespace velmor {

// Where the watch of a running command sends what the user sees. The caller (a
// work page's worker thread) implements it and hands every call over to the
// thread that owns the widgets; the calls come from the watching thread, in order.
class ProgressSink {
 public:
  virtual ~ProgressSink() = default;

  // The current package now shows `value` percent (text "<value>%", bar value).
  // Only a higher value than before is reported, except after a package reset
  // and when a downloaded file starts again from its beginning.
  virtual void percentage_shown(int value) { (void)value; }

  // Every request to set a percentage, shown or not: the page re-evaluates its
  // completeness (and moves its bar) on it.
  virtual void progress_touched() {}

  // A new status text, such as "Preparing to install Lumetra ...".
  virtual void status_text(const std::string& text) { (void)text; }
};

// A sink made of callbacks, for callers that need only some of them.
class CallbackSink : public ProgressSink {
 public:
  std::function<void(int)> on_percentage;
  std::function<void()> on_touched;
  std::function<void(const std::string&)> on_status;

  CallbackSink() = default;
  explicit CallbackSink(std::function<void(int)> percentage) : on_percentage(std::move(percentage)) {}

  void percentage_shown(int value) override {
    if (on_percentage) on_percentage(value);
  }
  void progress_touched() override {
    if (on_touched) on_touched();
  }
  void status_text(const std::string& text) override {
    if (on_status) on_status(text);
  }
};

}  // namespace velmor
