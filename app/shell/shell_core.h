// The main window's logic outside the verification cycle: the start-up steps
// that bind the SDK and open the colour camera, the timers, the exit question
// and the ordered teardown, the preview buttons, and the published target of
// the face library's result callback.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/app_config.h"
#include "app/shell/ini_file.h"
#include "app/shell/sdk_binding.h"
#include "app/shell/shell_view.h"
#include "app/shell/timers.h"

namespace zq::app {

inline constexpr const char* kCameraFailedText = "视频打开失败，请检查视频是否正确连接！";
inline constexpr const char* kFirstPrompt = "请刷身份证";

class ShellCore {
 public:
  ShellCore(ShellView& view, TimerHost& timers, SdkBinding& sdk, std::string folder);
  ~ShellCore();
  ShellCore(const ShellCore&) = delete;
  ShellCore& operator=(const ShellCore&) = delete;

  AppConfig& config() { return config_; }
  IniFile& ini() { return ini_; }
  /// Where config.ini lives when not in the program folder; before load().
  void setConfigFolder(const std::string& folder) { ini_ = IniFile(configPath(folder)); }
  SdkBinding& sdk() { return sdk_; }
  TimerHost& timers() { return timers_; }
  ShellView& view() { return view_; }
  const std::string& folder() const { return folder_; }

  /// The verification cycle (not owned); nullptr leaves its timers unserved.
  void setCycle(CycleHooks* cycle) { cycle_ = cycle; }
  CycleHooks* cycle() const { return cycle_; }

  /// Where a message box that waits for OK is noted (the program's journal):
  /// event "message", the box's text.
  using Journal = std::function<void(std::string_view event, std::string_view text)>;
  void setJournal(Journal journal) { journal_ = std::move(journal); }

  /// Reads config.ini (start-up step 2).
  void loadConfig();
  /// Operator texts for settings of config.ini that were refused at loading.
  const std::vector<std::string>& configWarnings() const { return configWarnings_; }
  /// Start-up from the binding on: bind `sdkFile`; when bound, arm the module
  /// start and open the colour camera into the preview; arm the overlay start;
  /// publish the result target; show the first prompt.
  void start(const std::string& sdkFile = kSdkLibraryName);

  /// Dispatches a main-window timer tick.
  void onTimer(int id);

  /// The exit request: asks, and on Yes stops the timers and tears down.
  /// Returns true when the program is ending.
  bool requestExit();
  /// The teardown in its order; the view's endDialog comes last.
  void teardown();
  bool closing() const { return closing_.load(); }

  /// Video format button: dialog, then fit a changed format into the preview.
  void videoFormat();
  /// Video property button.
  void videoProperty();
  /// After a layout switch: the previews fill their controls again.
  void previewsFollowLayout();

  /// Carries out a result on the UI thread (from the view's post).
  void deliverIdentifyResult(const IdentifyResult& result);

  /// The main window's shell that IdentifyResultCallback reaches.
  static ShellCore* resultTarget();

 private:
  ShellView& view_;
  TimerHost& timers_;
  SdkBinding& sdk_;
  std::string folder_;
  IniFile ini_;
  AppConfig config_;
  std::vector<std::string> configWarnings_;
  CycleHooks* cycle_ = nullptr;
  Journal journal_;
  std::atomic<bool> closing_{false};

  /// A message box, noted in the journal first.
  void message(const std::string& text);
};

/// The face library's result callback: no context argument, it reaches the
/// main window through the published target; nothing happens once the exit
/// has begun. Safe to call from any thread.
void IdentifyResultCallback(float similarity, float colourLiveness, float infraredLiveness,
                            int state);

}  // namespace zq::app
