// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window: the MIDI input port list, the key map editor, the status area, and the tray
// icon with its menu. Closing the window only hides it; "退出" in the tray menu (or Ctrl+Q in
// the window) ends vemo. Without a tray, closing asks whether to end vemo or to minimise it.
// "暂停" (tray menu and window) stops all typing until it is chosen again; it is not saved.

#include <QIcon>
#include <QString>
#include <QSystemTrayIcon>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/key_output.h"
#include "core/key_translator.h"
#include "platform/midi/midi_backend.h"
#include "platform/midi/midi_input.h"
#include "app/key_pipeline.h"
#include "app/midi_to_keys.h"
#include "app/player_window.h"
#include "app/port_chooser.h"
#include "app/settings_store.h"
#include "app/status_line.h"

class QAction;
class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QComboBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QResizeEvent;
class QSessionManager;
class QShowEvent;

namespace vemo {

class KeyboardWindow;
class KeyMapEditorMenu;
class KeyMapHighlighter;
class StatusArea;

// vemo's icon (window, tray and desktop entry).
QIcon ApplicationIcon();

// Where a window of outer size `window` goes at its first showing: centred on the screen, but
// not left of or above the desktop (the screen without panels and task bar).
QPoint CentredOnScreen(const QRect& screen, const QRect& desktop, const QSize& window);

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // What the window works with; main() passes the real ones, tests scripted ones.
  struct Options {
    // The MIDI services to list ports from, in listing order.
    std::vector<std::unique_ptr<MidiBackend>> midiBackends;
    // Receives error messages instead of a modal message box when set.
    std::function<void(const QString& message)> showError;
    // Whether a system tray shows our icon now; default: QSystemTrayIcon's answer.
    std::function<bool()> trayAvailable;
    // Asked when the window is closed while no tray shows our icon: true ends vemo, false
    // minimises the window. Default: AskExitWithoutTray (exit_without_tray.h).
    std::function<bool(TForm1& window)> exitWithoutTray;
    // Brings the (shown) window to the front; default: ForceForeground on X11 and Windows.
    std::function<void(TForm1& window)> forceForeground;
    // Whether the tray is a StatusNotifierItem host, asked once as the tray icon is made;
    // default: StatusNotifierHostRegistered().
    std::function<bool()> statusNotifierHost;
    // Keeps the key map and the chosen port across starts; must outlive the window. None:
    // every start shows the default map.
    SettingsStore* settings = nullptr;
    // Whether keys typed now would go into one of vemo's own windows (none are pressed then);
    // default: OwnWindowFocus, the window system's answer.
    std::function<bool()> ownWindowFocused;
    // Why a second vemo cannot be kept from running, or cannot reach this one; shown in the
    // status line for the whole run. Empty when all is well.
    QString instanceProblem;
    // A MIDI file given on the command line: opened in the player at start.
    QString midiFile;
  };

  // Builds the window and runs FormCreate. `output` must outlive the window; while it is not
  // Working(), the status line says why keystrokes cannot be sent.
  TForm1(KeyOutput& output, Options options, QWidget* parent = nullptr);
  ~TForm1() override;
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  // As "退出" in the tray menu: ends vemo the clean way (also on a termination signal).
  void RequestExit();
  // Lets go of every key vemo holds (before the process is stopped); notes still sounding press
  // nothing more until played again.
  void ReleaseAllKeys();
  // Shows the window and brings it to the front, as a double-click on the tray icon does.
  void ShowInFront() { TrayIcon1DblClick(); }

  bool ExitRequested() const { return exitRequested_; }
  // Pause: no key goes down, keys held now are released at once; releases still go out.
  void SetPaused(bool paused);
  bool Paused() const { return keys_.Paused(); }
  const KeyTranslator& Translator() const { return keys_.Translator(); }
  const StatusFacts& Status() const { return status_; }
  // Everything the status area says, in one line (port, keys, notices, the newest message).
  const QString& StatusText() const { return statusText_; }
  // Whether the window in front (which is not ours) drops our keystrokes for lack of rights.
  void SetFrontRefusesKeys(bool refuses, const QString& title);
  // Why keys held now would stay down should vemo be killed (see key_guard_watch.h); empty: guarded.
  void SetKeyGuardProblem(const QString& problem);
  // Opens the keyboard view of the map (the editor's menu does too); made at the first call.
  KeyboardWindow* ShowKeyboardView();
  // The system says devices came or went (Windows: WM_DEVICECHANGE); services that cannot
  // tell (WinMM) are listed again.
  void DevicesChanged();
  // The MIDI file player's window (tray menu, Ctrl+O, a dropped or given file).
  PlayerWindow& Player() { return *player_; }
  // Opens a file in the player and shows it (a drop, the command line, a later start).
  void OpenMidiFile(const QString& path);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // The steps of building the window, in order.
  void BuildControls(const QString& keyMapText);
  void BuildMidiInput(const std::optional<MidiPortId>& savedPort);
  void BuildTray();
  void ConnectSignals();
  MidiToKeys::Hooks MidiKeysHooks();

  void FormCreate();
  void FormCloseQuery(bool& canClose);
  bool FormClose();  // false: the MIDI service refused to close, shown to the user
  void actShowExecute();
  void actExitExecute();
  void TrayIcon1Activated(QSystemTrayIcon::ActivationReason reason);
  void TrayIcon1DblClick();
  // For trays that do not draw the menu themselves (they ask the item for it).
  void ShowTrayMenu();
  void txtMapChange();
  void ApplyEditorMap();  // the map the highlighter read from the editor's text, to the keys
  void MidiInput1MidiInput();
  void cboMidiInputChange();
  void MidiInput1PortsChanged();
  void MidiInput1OpenPortLost();
  void MidiInput1Overflow();
  void SessionCommitDataRequest(QSessionManager& manager);

  // Runs a step of the port rules, then shows where they left the ports.
  template <class Step>
  void FollowPorts(Step&& step);
  void ShowPorts();
  void UpdateStatus();
  void LayOut();
  // The status area got taller or shorter: the window grows or shrinks by as much (the editor
  // keeps its height), within the screen.
  void FitStatusArea();
  // At the first showing: a window taller or wider than the screen (a high scale factor) is
  // made to fit, the editor giving way.
  void FitScreen();
  void ShowError(const QString& message);
  // {Play}, {Pause}, {Stop} from the instrument; {Pause} switches the player while it plays
  // or waits mid-file, and is left to typing's pause otherwise.
  void PlayerAction(MapAction action);
  void ShowPlayerState();

  // Runs one handler; an exception it raises is shown to the user, and vemo runs on.
  template <class Handler>
  void Guarded(Handler&& handler) noexcept;
  // A slot that runs a handler of the window guarded.
  auto GuardedSlot(void (TForm1::*handler)());

  // Controls and components, owned by the window; each has its name as object name, for tests.
  // In Qt a menu item is the action it shows, so actShow and actExit are the menu's items.
  QLabel* Label1 = nullptr;
  QComboBox* cboMidiInput = nullptr;
  QPlainTextEdit* txtMap = nullptr;
  StatusArea* StatusArea1 = nullptr;
  KeyMapHighlighter* txtMapMarks = nullptr;  // marks the editor's lines that do nothing
  KeyMapEditorMenu* txtMapMenu = nullptr;     // the editor's context menu: learn a key, presets
  KeyboardWindow* keyboardView_ = nullptr;    // the map on a piano, once opened
  TMidiInput* MidiInput1 = nullptr;
  QSystemTrayIcon* TrayIcon1 = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QAction* actShow = nullptr;
  QAction* actPause = nullptr;  // checkable: checked while paused
  QAction* actExit = nullptr;
  QAction* actPlayer = nullptr;       // shows the file player
  QAction* actPlayFile = nullptr;     // plays at once
  QAction* actPauseFile = nullptr;
  QAction* actStopFile = nullptr;
  QIcon typingIcon_;  // the tray icon, and while paused:
  QIcon pausedIcon_;

  KeyOutput& output_;
  Options options_;
  KeyPipeline keys_;  // delivered MIDI events into keys (the translator holds the map, FKeyMap)
  std::unique_ptr<PlayerWindow> player_;  // after keys_: gone before it, its keys let go
  std::unique_ptr<PortChooser> ports_;
  std::uint64_t shownListing_ = 0;  // the listing the port list shows
  bool exitRequested_ = false;
  bool closed_ = false;  // FormClose has run to its end
  bool placed_ = false;  // centred at the first showing
  bool showingError_ = false;
  bool trayOnStatusNotifierHost_ = false;  // its activation is a single Trigger
  StatusFacts status_;
  QString statusText_;
  int statusAreaHeight_ = 0;  // the status area's height in the layout
};

}  // namespace vemo
