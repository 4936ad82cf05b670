#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace velmor {

// What the work of the installation page tells its window. The worker threads
// produce these; the window applies them on its own thread in the order they
// were produced and never waits for the workers to do so.
struct WorkEvent {
  enum class Kind {
    status,        // `text` is the new status line
    percentage,    // `value` is the new percentage of the current package
    mark,          // `text` is a package name, `ok` whether it is done or failed
    message,       // `text` is a catalogue key, `args` its arguments; shown without waiting
    repaint,       // the window should paint now (a mock step is shown)
    completeness,  // the work's state changed: the window re-evaluates whether it is complete
  };
  Kind kind = Kind::status;
  std::string text;
  int value = 0;
  bool ok = true;
  std::vector<std::string> args;

  static WorkEvent make(Kind kind, std::string text = {}, int value = 0, bool ok = true,
                        std::vector<std::string> args = {}) {
    WorkEvent event;
    event.kind = kind;
    event.text = std::move(text);
    event.value = value;
    event.ok = ok;
    event.args = std::move(args);
    return event;
  }

  bool operator==(const WorkEvent&) const = default;
};

// Where the worker threads send their events.
class WorkEvents {
 public:
  virtual ~WorkEvents() = default;
  virtual void post(WorkEvent event) = 0;

  void status(const std::string& text) { post(WorkEvent::make(WorkEvent::Kind::status, text)); }
  void percentage(int value) { post(WorkEvent::make(WorkEvent::Kind::percentage, {}, value)); }
  void mark(const std::string& name, bool ok) { post(WorkEvent::make(WorkEvent::Kind::mark, name, 0, ok)); }
  void message(const std::string& key, std::vector<std::string> args) {
    post(WorkEvent::make(WorkEvent::Kind::message, key, 0, true, std::move(args)));
  }
  void repaint() { post(WorkEvent::make(WorkEvent::Kind::repaint)); }
  void completeness_changed() { post(WorkEvent::make(WorkEvent::Kind::completeness)); }
};

// The hand-over of events from the worker threads to the window thread: posting
// appends under a lock and, when the queue was empty, calls `wake` (the window
// queues a call of its drain on its own thread); the window takes everything
// queued so far at once. No event is lost and none is applied twice, and `wake`
// is called again only for events posted after the last drain took the queue.
class WorkEventQueue : public WorkEvents {
 public:
  explicit WorkEventQueue(std::function<void()> wake = nullptr) : wake_(std::move(wake)) {}

  void post(WorkEvent event) override;

  // Everything posted since the last call, oldest first.
  std::vector<WorkEvent> take_all();

 private:
  std::function<void()> wake_;
  std::mutex mutex_;
  std::vector<WorkEvent> events_;
};

}  // namespace velmor
