// Velmora: the counter program that checks the person at the counter against
// the resident ID card on the reader.
#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <memory>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/shell/data_folders.h"
#include "app/shell/exe_folder.h"
#include "app/shell/single_instance.h"
#include "app/records/ui/log_browse_dlg.h"
#include "app/shell/ui/translations.h"
#include "app/shell/ui/velmora_dlg.h"
#include "app/verify/sound/gst_sound_player.h"
#include "app/verify/ui/cycle_pictures_qt.h"
#include "app/verify/ui/graph_notify_filter.h"
#include "app/verify/verification_cycle.h"

namespace {

// A later start: the running program brings its window to the front; when it
// does not answer, the operator is told it is running, on screen when there
// is one.
int alreadyRunning(const zq::app::SingleInstanceGuard& guard, int argc, char** argv) {
  using zq::app::SingleInstanceGuard;
  if (SingleInstanceGuard::askToShow(guard.runtimeDir())) {
    std::fprintf(stderr, "Velmora: %s\n", SingleInstanceGuard::kShownText);
    return 0;
  }
  std::fprintf(stderr, "Velmora: %s\n", SingleInstanceGuard::kAlreadyRunningText);
  const auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && v[0] != '\0';
  };
  if (set("DISPLAY") || set("WAYLAND_DISPLAY")) {
    QApplication app(argc, argv);
    zq::app::loadChineseTranslations(app);
    QMessageBox box(QMessageBox::Information, "翊澄活体人证比对",
                    QString::fromUtf8(SingleInstanceGuard::kAlreadyRunningText), QMessageBox::Ok);
    box.exec();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // One instance per session: a second start brings the first one's window
  // to the front and ends.
  zq::app::SingleInstanceGuard guard;
  if (guard.result() == zq::app::SingleInstanceGuard::Result::AlreadyRunning)
    return alreadyRunning(guard, argc, argv);
  if (guard.result() == zq::app::SingleInstanceGuard::Result::NoPrivateFolder) {
    std::fprintf(stderr, "%s\n", zq::app::SingleInstanceGuard::kNoPrivateFolderText);
    return 1;
  }

  // The SDK draws the previews into X11 windows by id, so the program runs on
  // X11 (XWayland under a Wayland session). Headless platforms chosen on
  // purpose (offscreen, minimal) are kept.
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform == nullptr || std::strncmp(platform, "wayland", 7) == 0)
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  // Native preview windows must not turn their siblings native too.
  QApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);

  QApplication app(argc, argv);
  QApplication::setApplicationName("Velmora");
  zq::app::loadChineseTranslations(app);
  QApplication::setQuitOnLastWindowClosed(false);

  {
    const std::string folder = zq::app::exeFolder();
    // Settings, records and card photo files: beside the program when its
    // folder is writable, else in this user's folders.
    std::string folderError;
    const zq::app::DataFolders data =
        zq::app::chooseDataFolders(folder, zq::app::FolderEnv::fromProcess(), folderError);
    if (!folderError.empty()) std::fprintf(stderr, "Velmora: %s\n", folderError.c_str());
    if (!data.beside && data.cardFiles.empty()) {
      // The card photo is biometric data: never into a shared current folder.
      std::fprintf(stderr, "Velmora: no private folder for the card photo files\n");
      return 1;
    }
    zq::app::CVelmoraDlg window(folder);
    window.setConfigFolder(data.config);
    zq::records::RecordStore store(data.data);
    zq::app::StoreCycleRecords records(store);
    zq::app::BoundCycleSdk sdk(window.sdk());
    zq::app::GstSoundPlayer sound;
    zq::app::QtCyclePictures pictures(folder, data.data);
    // Each step of the cycle, one line on standard output (see cycle_journal.h).
    // Whoever reads it may go away (a closed pipe): the counter goes on.
    ::signal(SIGPIPE, SIG_IGN);
    zq::app::StreamJournal journal(stdout);
    zq::app::VerificationCycle cycle({window, window.timers(), sdk, records, sound, pictures,
                                      window.core().config(), window.core().ini(), folder});
    cycle.setCardFileFolder(data.cardFiles);
    cycle.setClosing([&window] { return window.core().closing(); });
    cycle.setJournal(&journal);
    window.core().setJournal([&journal](std::string_view event, std::string_view text) { journal.note(event, text); });
    window.setCycle(&cycle);
    // A preview's camera lost or back: the SDK tells the preview window.
    zq::app::GraphNotifyFilter graphNotify([&cycle] { cycle.onGraphNotify(); });
    zq::app::CVelmoraDlg::Hooks hooks;
    hooks.openRecords = [&window, &data](QWidget* parent) {
      zq::records::openRecordBrowser(parent, data.data, window.core().config().background());
    };
    window.setHooks(std::move(hooks));
    // A later start asks for the window through the guard's socket.
    std::unique_ptr<QSocketNotifier> showRequests;
    if (guard.requestFd() >= 0) {
      showRequests = std::make_unique<QSocketNotifier>(guard.requestFd(), QSocketNotifier::Read);
      QObject::connect(showRequests.get(), &QSocketNotifier::activated, &window, [&guard, &window] {
        if (guard.takeRequest()) window.bringToFront();
      });
    }
    window.initDialog();
    // Settings refused while config.ini was read: told at module start.
    cycle.setSettingWarnings(window.core().configWarnings());
    window.exec();
    window.setCycle(nullptr);
  }
  return 0;
}
