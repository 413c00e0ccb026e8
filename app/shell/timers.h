// Window timers with fixed numeric ids. The windows own one TimerHost each;
// the Qt one runs a QTimer per id, ManualTimerHost lets tests tick by hand.
#pragma once

#include <functional>
#include <map>
#include <vector>

namespace zq::app {

// Main window timers.
inline constexpr int IDT_RESET = 1001;
inline constexpr int IDT_CARD_POLL = 1002;
inline constexpr int IDT_OVERLAY_START = 1003;
inline constexpr int IDT_MODULE_START = 1004;
// Retries a lost camera's preview and an absent card reader.
inline constexpr int IDT_DEVICE_RETRY = 1005;
// Status overlay timer.
inline constexpr int IDT_OVERLAY_TICK = 2001;

inline constexpr int kModuleStartMs = 10;
inline constexpr int kOverlayStartMs = 20;
inline constexpr int kOverlayTickMs = 500;
inline constexpr int kCardPollMs = 1000;
inline constexpr int kDeviceRetryMs = 3000;

class TimerHost {
 public:
  using Handler = std::function<void(int id)>;
  virtual ~TimerHost() = default;
  /// Starts (or restarts with the new period) the periodic timer `id`.
  virtual void start(int id, int periodMs) = 0;
  virtual void stop(int id) = 0;
  virtual bool active(int id) const = 0;
  /// Receives every tick with its id.
  void setHandler(Handler handler) { handler_ = std::move(handler); }

 protected:
  void fire(int id) {
    if (handler_) handler_(id);
  }

 private:
  Handler handler_;
};

/// Timers that only tick when a test says so.
class ManualTimerHost : public TimerHost {
 public:
  void start(int id, int periodMs) override { periods_[id] = periodMs; }
  void stop(int id) override { periods_.erase(id); }
  bool active(int id) const override { return periods_.count(id) != 0; }
  int period(int id) const {
    const auto it = periods_.find(id);
    return it == periods_.end() ? -1 : it->second;
  }
  /// One tick of `id` if it runs; false otherwise.
  bool tick(int id) {
    if (!active(id)) return false;
    fire(id);
    return true;
  }
  std::vector<int> activeIds() const {
    std::vector<int> ids;
    for (const auto& [id, period] : periods_) ids.push_back(id);
    return ids;
  }

 private:
  std::map<int, int> periods_;
};

}  // namespace zq::app
