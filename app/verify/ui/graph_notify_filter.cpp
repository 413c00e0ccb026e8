/*
 * Interns the atom on the Qt application's X connection and installs itself as a native event
 * filter; ClientMessages of that atom are swallowed, and each burst of them becomes one onNotify
 * call queued on a zero-delay timer.
 */
#include "app/verify/ui/graph_notify_filter.h"

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <cstdlib>
#include <cstring>

namespace zq::app {

namespace {
constexpr const char kAtomName[] = "ZQSCAN_GRAPHNOTIFY";
}  // namespace

GraphNotifyFilter::GraphNotifyFilter(std::function<void()> onNotify) : onNotify_(std::move(onNotify)) {
  auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  // Outside X11 the atom stays 0, so the filter is never installed and the destructor removes
  // nothing.
  if (x11 == nullptr || x11->connection() == nullptr) return;
  xcb_connection_t* c = x11->connection();
  const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 0, std::strlen(kAtomName), kAtomName);
  if (xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr)) {
    atom_ = reply->atom;
    std::free(reply);
  }
  if (atom_ != 0) QCoreApplication::instance()->installNativeEventFilter(this);
}

GraphNotifyFilter::~GraphNotifyFilter() {
  if (atom_ != 0 && QCoreApplication::instance() != nullptr)
    QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool GraphNotifyFilter::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != "xcb_generic_event_t" || message == nullptr) return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  // The mask drops the bit X sets on events delivered by SendEvent, so sent messages match too.
  if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
  const auto* cm = static_cast<const xcb_client_message_event_t*>(message);
  if (cm->type != atom_) return false;
  // One reaction for a burst of notifications, outside Qt's event dispatch.
  if (!pending_) {
    pending_ = true;
    QTimer::singleShot(0, [this] {
      // Cleared before the callback, so a notification arriving during onNotify queues one more
      // call.
      pending_ = false;
      if (onNotify_) onNotify_();
    });
  }
  return true;
}

}  // namespace zq::app
