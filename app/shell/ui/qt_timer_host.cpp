#include "app/shell/ui/qt_timer_host.h"

namespace zq::app {

void QtTimerHost::start(int id, int periodMs) {
  QTimer*& timer = timers_[id];
  if (timer == nullptr) {
    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this, id] { fire(id); });
  }
  // A period of 0 ticks as soon as the event loop is idle, like the
  // platform's minimum interval.
  timer->start(periodMs < 0 ? 0 : periodMs);
}

void QtTimerHost::stop(int id) {
  const auto it = timers_.find(id);
  if (it != timers_.end()) it->second->stop();
}

bool QtTimerHost::active(int id) const {
  const auto it = timers_.find(id);
  return it != timers_.end() && it->second->isActive();
}

}  // namespace zq::app
