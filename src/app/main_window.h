// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window: the MIDI input port list, the key map editor, a status line, and the tray
// icon with its menu. Closing the window only hides it; "退出" in the tray menu ends vemo.

#include <QIcon>
#include <QString>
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
#include "app/midi_monitor.h"
#include "app/status_line.h"

class QAction;
class QCloseEvent;
class QComboBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QResizeEvent;
class QSessionManager;
class QShowEvent;
class QSystemTrayIcon;

namespace vemo {

class KeyMapHighlighter;

// vemo's icon (window, tray and desktop entry).
QIcon ApplicationIcon();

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
    // Brings the (shown) window to the front; default: ForceForeground on X11 and Windows.
    std::function<void(TForm1& window)> forceForeground;
  };

  // Builds the window and runs FormCreate. `output` must outlive the window; while it is not
  // Working(), the status line says why keystrokes cannot be sent.
  TForm1(KeyOutput& output, Options options, QWidget* parent = nullptr);
  ~TForm1() override;
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  // Controls and components; the window owns them. In Qt a menu item is the action it shows,
  // so N1 and N3 are actShow and actExit, and N2 is the separator.
  QLabel* Label1 = nullptr;
  QComboBox* cboMidiInput = nullptr;
  QPlainTextEdit* txtMap = nullptr;
  QLabel* lblStatus = nullptr;
  KeyMapHighlighter* txtMapMarks = nullptr;  // marks the editor's lines that do nothing
  TMidiInput* MidiInput1 = nullptr;
  QSystemTrayIcon* TrayIcon1 = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QAction* actShow = nullptr;
  QAction* actExit = nullptr;
  QAction* N1 = nullptr;
  QAction* N2 = nullptr;
  QAction* N3 = nullptr;

  bool ExitRequested() const { return FExitRequested; }
  const KeyTranslator& Translator() const { return FTranslator; }
  const StatusFacts& Status() const { return FStatus; }
  // The whole status line; the label shows it elided when the window is narrow.
  const QString& StatusText() const { return FStatusText; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void FormCreate();
  void FormCloseQuery(bool& canClose);
  bool FormClose();  // false: the MIDI service refused to close, shown to the user
  void actShowExecute();
  void actExitExecute();
  void TrayIcon1DblClick();
  void txtMapChange();
  void MidiInput1MidiInput();
  void ListMidiInputs();
  void cboMidiInputChange();

  // The port list follows ports that come and go; a lost port is reopened when it returns.
  void MidiInput1PortsChanged();
  void MidiInput1OpenPortLost();
  void MidiInput1Overflow();
  void SessionCommitDataRequest(QSessionManager& manager);

  void RefillPortList();
  void PortLost();
  std::optional<std::uint32_t> ComponentIndexOf(const MidiPortId& id);
  int ComboIndexOf(const MidiPortId& id) const;
  MidiPortId ItemPortId(int index) const;
  void UpdateStatus();
  void ShowLastMessage();
  void UpdatePlaceholder();
  void LayOut();
  void ShowError(const QString& message);

  // Runs one handler; an exception it raises is shown to the user, and vemo runs on.
  template <class Handler>
  void Guarded(Handler&& handler) noexcept;

  KeyOutput& FOutput;
  KeyTranslator FTranslator;  // holds the key map (FKeyMap)
  Options FOptions;
  bool FExitRequested = false;
  bool FClosed = false;          // FormClose has run to its end
  bool FPlaced = false;          // centred at the first showing
  bool FListing = false;         // re-entrance guard of ListMidiInputs
  bool FListAgain = false;
  bool FShowingError = false;
  bool FSendFailed = false;
  std::optional<MidiPortId> FWantedPort;  // the port chosen last (the first one at start)
  // Our own port was opened only because no other port was there; the first port of the
  // machine that appears is opened instead, as long as the user has not chosen.
  bool FOwnPortByDefault = false;
  MonitoredMessage FLastMessage;     // what the live monitor shows, formatted lazily
  bool FLastMessageQueued = false;
  StatusFacts FStatus;
  QString FStatusText;
};

}  // namespace vemo
