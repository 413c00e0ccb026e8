// Takes the SDK's graph notification (an X ClientMessage of type
// "ZQSCAN_GRAPHNOTIFY" sent to a preview window) out of Qt's event stream and
// hands it to the cycle, which reads the previews' events.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <cstdint>
#include <functional>

namespace zq::app {

class GraphNotifyFilter : public QAbstractNativeEventFilter {
 public:
  /// Installs itself on the running application (X11 only; elsewhere it stays idle).
  explicit GraphNotifyFilter(std::function<void()> onNotify);
  ~GraphNotifyFilter() override;

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  std::function<void()> onNotify_;
  std::uint32_t atom_ = 0;
  bool pending_ = false;
};

}  // namespace zq::app
