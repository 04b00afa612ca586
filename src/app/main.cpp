// SPDX-License-Identifier: GPL-3.0-or-later
// vemo: turns MIDI input into keystrokes. Builds the main window with the real MIDI services
// and the key output of this session, and runs until "退出" is chosen in the tray menu.

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "app/activation_token.h"
#include "app/command_line.h"
#include "app/error_message.h"
#include "app/handed_file.h"
#include "app/key_guard_watch.h"
#include "app/key_output_news.h"
#include "platform/keys/key_output_factory.h"
#include "app/language.h"
#include "app/main_window.h"
#include "app/platform_texts.h"
#include "app/settings_store.h"
#include "app/single_instance.h"
#include "platform/midi/midi_input.h"

#ifdef Q_OS_WIN
#include "platform/midi/windows_device_changes.h"
#include "platform/rights/windows_process_rights.h"
#endif

#ifdef Q_OS_UNIX
#include "platform/instance/stop_signal.h"
#include "platform/instance/termination_signals.h"
#endif

namespace {

// The texts a user sees, in one place.
constexpr char kNoDisplay[] =
    "vemo：无法打开显示（DISPLAY %s%s%s）：请在桌面会话中运行 vemo，或把 DISPLAY 设为正在运行的 X 服务器\n";
constexpr char kDisplayNotSet[] = "未设置";

QtMessageHandler qtMessageHandler = nullptr;
bool openingDisplay = false;

// Qt ends a start without a usable display with a fatal message (an abort, and a hint about
// reinstalling): say what is missing instead, and end with an error status.
void StartUpMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg && openingDisplay) {
    const char* display = std::getenv("DISPLAY");
    std::fprintf(stderr, kNoDisplay, display != nullptr ? "为“" : kDisplayNotSet, display != nullptr ? display : "",
                 display != nullptr ? "”" : "");
    std::fflush(stderr);
    std::_Exit(1);  // Qt is half set up: nothing else to clean up, no key is held yet
  }
  qtMessageHandler(type, context, message);
}

}  // namespace

int main(int argc, char* argv[]) {
  if (const std::optional<int> status = vemo::HandleCommandLine(argc, argv)) return *status;
#ifdef Q_OS_UNIX
  // A file size limit (ulimit -f) would end vemo at a save and lose the edit: the write fails
  // instead, and the status line says so.
  vemo::IgnoreFileSizeLimitSignal();
#endif
  // Before QApplication: the guard forks, which is only safe while no other thread runs. It
  // is destroyed last, after the key output has released everything.
  vemo::Result guardStart;
  const std::unique_ptr<vemo::KeyOutputGuard> keyGuard = vemo::StartKeyOutputGuard(&guardStart);
  qtMessageHandler = qInstallMessageHandler(StartUpMessageHandler);
  // The window system is Qt's own choice, on purpose: in a Wayland session (WAYLAND_DISPLAY or
  // XDG_SESSION_TYPE=wayland) Wayland itself, else (or without Qt's Wayland plugin) X11. On
  // Wayland whether vemo's window has the keyboard is then the compositor's own answer, which
  // is where keys sent through uinput go; under XWayland the X focus only names X windows. A
  // later start brings the window forward with its xdg-activation token.
  openingDisplay = true;
  QApplication application(argc, argv);
  openingDisplay = false;
  qInstallMessageHandler(qtMessageHandler);
  // Closing the window hides it; only "退出" ends the program.
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setWindowIcon(vemo::ApplicationIcon());
  // The desktop's language: Chinese under a Chinese locale, English under any other.
  const vemo::InstalledLanguage language(vemo::SystemLanguage());

  // Before anything touches the MIDI services or the keyboard: a second vemo only hands over.
  const QString settingsDirectory = vemo::SettingsStore::DefaultDirectory();
  // A file to play is left for the running vemo before the ring, which it takes on hearing it.
  QString midiFile;
  if (const std::optional<std::string> given = vemo::MidiFileArgument(argc, argv)) {
    midiFile = QFileInfo(QString::fromLocal8Bit(given->c_str())).absoluteFilePath();
    vemo::HandFile(settingsDirectory, midiFile);
  }
  vemo::SingleInstance instance(vemo::InstanceKey(settingsDirectory));
  const vemo::SingleInstance::Role role = instance.Claim();
  if (!instance.Problem().isEmpty()) {
    std::fprintf(stderr, "%s\n",
                 qUtf8Printable(QCoreApplication::translate("vemo", "vemo：%1").arg(instance.Problem())));
  }
  if (role == vemo::SingleInstance::Role::Second) return instance.Problem().isEmpty() ? 0 : 1;
  if (!midiFile.isEmpty()) vemo::TakeHandedFile(settingsDirectory);  // this start plays it itself

  try {
    const std::unique_ptr<vemo::KeyOutput> keys = vemo::CreatePlatformKeyOutput(keyGuard.get());
    vemo::SettingsStore settings(settingsDirectory);
    vemo::TForm1::Options options;
    options.midiBackends = vemo::TMidiInput::PlatformBackends();
    options.settings = &settings;
    options.instanceProblem = instance.Problem();
    options.midiFile = midiFile;
    vemo::TForm1 Form1(*keys, std::move(options));
    // What the key output hears between keystrokes (X: a release arrived) is taken in at once.
    const vemo::KeyOutputNews keyNews(*keys);
#ifdef Q_OS_UNIX
    // SIGTERM (a log-out that cannot be refused, `kill`), SIGINT, SIGHUP and SIGQUIT take the
    // same way out as "退出", so that no key stays held down in the X server after vemo is
    // gone. What cannot be caught (SIGKILL, a crash) is left to the key output's guard.
    const std::unique_ptr<vemo::TerminationSignals> signalWatch =
        vemo::TerminationSignals::Watch([&Form1] { Form1.RequestExit(); });
    // Ctrl+Z in a terminal: every key up before vemo stops, not held while it is stopped.
    vemo::Result stopWatched;
    const std::unique_ptr<vemo::StopSignal> stopWatch =
        vemo::StopSignal::Watch([&Form1] { Form1.ReleaseAllKeys(); }, &stopWatched);
    if (!stopWatched) std::fprintf(stderr, "vemo：%s\n", stopWatched.Reason().c_str());
#endif
    // A key guard whose watcher ended is replaced; the status line says so until it is, and
    // says why one could not start.
    vemo::KeyGuardWatch guardWatch(keyGuard.get(), QString::fromStdString(guardStart.Reason()));
    QObject::connect(&guardWatch, &vemo::KeyGuardWatch::ProblemChanged, &Form1,
                     [&] { Form1.SetKeyGuardProblem(guardWatch.Problem()); });
    Form1.SetKeyGuardProblem(guardWatch.Problem());
    QObject::connect(&instance, &vemo::SingleInstance::ActivationRequested, &Form1,
                     [&Form1, &settingsDirectory](const QString& token) {
                       vemo::OfferActivationToken(token);
                       if (const std::optional<QString> handed = vemo::TakeHandedFile(settingsDirectory)) {
                         Form1.OpenMidiFile(*handed);
                       } else {
                         Form1.ShowInFront();
                       }
                     });
#ifdef Q_OS_WIN
    // WinMM sends no notice of MIDI devices that come or go; Windows' notice of a change of
    // devices has the port list read again.
    vemo::WindowsDeviceChanges deviceChanges([&Form1] { Form1.DevicesChanged(); });
    application.installNativeEventFilter(&deviceChanges);
    // Windows drops keystrokes for windows of programs with more rights without a word: the
    // status line says so whenever such a window comes to the front.
    vemo::WindowsProcessRights rights;
    vemo::ForegroundVerdict front;
    const auto judgeFront = [&] {
      front = vemo::JudgeForeground(rights, front);
      Form1.SetFrontRefusesKeys(front.refusesKeys, QString::fromStdString(front.title));
    };
    const vemo::ForegroundWatch frontWatch(judgeFront);
    judgeFront();
#endif
    Form1.show();
    return QApplication::exec();
  } catch (const std::exception& error) {
    vemo::MakeErrorBox(vemo::TranslatedPlatformText(QString::fromUtf8(error.what())))->exec();
  }
  return 1;
}
