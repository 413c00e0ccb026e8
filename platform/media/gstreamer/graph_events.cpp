#include "platform/media/gstreamer/graph_events.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/media/gstreamer/gst_internal.h"
#include "platform/media/gstreamer/tsan_handoff.h"

namespace zq::media::gst {

void EventState::queue(int code) {
  WindowHandle w;
  unsigned msg;
  long p;
  {
    std::lock_guard lock(mutex);
    events.emplace_back(code, 0);
    w = window;
    msg = message;
    p = param;
  }
  cv.notify_all();
  if (!w) return;
  auto& x = XConnection::instance();
  x.run([&](Display* d) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = x.notifyAtom();
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(msg);
    ev.xclient.data.l[1] = p;
    ev.xclient.data.l[2] = code;
    XSendEvent(d, w, False, NoEventMask, &ev);
  });
}

GstBusSyncReply onBusMessage(GstBus*, GstMessage* msg, gpointer data) {
  if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) {
    receiveFromStreaming(data);
    auto& state = **static_cast<std::shared_ptr<EventState>*>(data);
    GError* err = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(msg, &err, &debug);
    bool notFound = err && err->domain == GST_RESOURCE_ERROR && err->code == GST_RESOURCE_ERROR_NOT_FOUND;
    bool gone = false;
    std::function<void()> ended;
    {
      std::lock_guard lock(state.mutex);
      if (!state.devicePath.empty()) gone = access(state.devicePath.c_str(), F_OK) != 0;
      ended = state.onStreamEnded;
    }
    if (debug && std::strstr(debug, "No such device")) gone = true;
    // Blanked before the caller hears of it: whatever it shows on the
    // notification already sees no stale picture.
    if (ended) ended();
    state.queue(eventCodeForError(notFound, gone));
    if (err) g_error_free(err);
    g_free(debug);
  }
  // Nobody pops this bus: every message is dropped here, and a sync handler
  // that drops a message owns it. A message kept alive holds its source, so
  // one left unreleased kept the whole pipeline (threads, bus, the sink's X
  // connection) alive after the graph was gone.
  gst_message_unref(msg);
  return GST_BUS_DROP;
}

HResult GEvents::setNotifyWindow(WindowHandle window, unsigned message, long param) {
  std::lock_guard lock(state_->mutex);
  state_->window = window;
  state_->message = message;
  state_->param = param;
  return kOk;
}

HResult GEvents::getEvent(int& code, long& p1, long& p2, int timeoutMs) {
  std::unique_lock lock(state_->mutex);
  if (!state_->cv.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                           [&] { return !state_->events.empty(); }))
    return kFail;
  code = state_->events.front().first;
  p1 = state_->events.front().second;
  p2 = 0;
  state_->events.pop_front();
  return kOk;
}

}  // namespace zq::media::gst
