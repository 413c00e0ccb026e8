// Events of a graph: pipeline errors classified into event codes, queued for
// GetEvent and sent to the notify window as an X client message.
#pragma once

#include <gst/gst.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/media/media_platform.h"

namespace zq::media::gst {

struct EventState {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::pair<int, long>> events;
  WindowHandle window = 0;
  unsigned message = 0;
  long param = 0;
  std::string devicePath;  // node of the real camera in the graph
  /// Called (without the lock) when a pipeline error ends the stream: the
  /// preview must not keep showing the last frame.
  std::function<void()> onStreamEnded;

  /// Queues `code` and sends it to the notify window (data.l[0] message,
  /// l[1] the caller's parameter, l[2] the code).
  void queue(int code);
};

/// The pipeline bus's sync handler; `data` is a std::shared_ptr<EventState>*.
GstBusSyncReply onBusMessage(GstBus* bus, GstMessage* msg, gpointer data);

class GEvents : public MediaEvents {
 public:
  explicit GEvents(std::shared_ptr<EventState> s) : state_(std::move(s)) {}
  HResult setNotifyWindow(WindowHandle window, unsigned message, long param) override;
  HResult getEvent(int& code, long& p1, long& p2, int timeoutMs) override;
  HResult freeEventParams(int, long, long) override { return kOk; }

 private:
  std::shared_ptr<EventState> state_;
};

}  // namespace zq::media::gst
