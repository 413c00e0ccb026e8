// Window timers on QTimer: one per id, delivered on the UI thread.
#pragma once

#include <QObject>
#include <QTimer>
#include <map>

#include "app/shell/timers.h"

namespace zq::app {

class QtTimerHost : public QObject, public TimerHost {
  Q_OBJECT
 public:
  explicit QtTimerHost(QObject* parent = nullptr) : QObject(parent) {}
  void start(int id, int periodMs) override;
  void stop(int id) override;
  bool active(int id) const override;

 private:
  std::map<int, QTimer*> timers_;
};

}  // namespace zq::app
