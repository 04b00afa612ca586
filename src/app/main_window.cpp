// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScreen>
#include <QSessionManager>
#include <QShortcut>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QToolTip>

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

#include "app/error_message.h"
#include "app/exit_without_tray.h"
#include "platform/activate/force_foreground.h"
#include "core/key_map.h"
#include "app/key_map_editor.h"
#include "app/key_map_editor_menu.h"
#include "app/key_map_highlighter.h"
#include "app/keyboard_window.h"
#include "app/own_window_focus.h"
#include "platform/shortcuts/global_shortcuts.h"
#include "app/status_area.h"
#include "app/platform_texts.h"
#include "app/status_notifier_host.h"
#include "app/window_layout.h"
#include "app/window_system.h"

// Resources of a static library must be registered by hand, and from the global namespace.
static void InitVemoResources() { Q_INIT_RESOURCE(vemo); }

namespace vemo {

namespace {

// The client area and control geometry (window_layout.h).
constexpr QRect ToQRect(window_layout::Rect r) { return {r.x, r.y, r.width, r.height}; }
constexpr int kClientWidth = window_layout::kClientWidth;
constexpr int kClientHeight = window_layout::kClientHeight;
constexpr QRect kLabel1 = ToQRect(window_layout::kLabel1);
constexpr QRect kPortList = ToQRect(window_layout::kPortList);
constexpr QRect kEditor = ToQRect(window_layout::kEditor);
constexpr QRect kStatusArea = ToQRect(window_layout::kStatusArea);

QFont WindowFont() {
  QFont font;
  // The first is the designed face; the others are CJK faces that Linux desktops carry.
  font.setFamilies({QStringLiteral("微软雅黑"), QStringLiteral("Microsoft YaHei"),
                    QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                    QStringLiteral("Source Han Sans SC")});
  font.setPixelSize(16);
  return font;
}

void ShowBusyCursor(bool busy) {
  if (busy) {
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  } else {
    QGuiApplication::restoreOverrideCursor();
  }
}

// The tray icon while paused: vemo's icon greyed, with a pause sign.
QIcon PausedIcon() {
  QIcon icon;
  for (const int size : {16, 22, 24, 32, 48, 64, 128}) {
    QPixmap pixmap = ApplicationIcon().pixmap(QSize(size, size), QIcon::Disabled);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal bar = size / 6.0;
    const qreal top = size * 0.42;
    const qreal height = size * 0.54;
    for (const qreal left : {size * 0.50, size * 0.50 + bar * 1.8}) {
      const QRectF rect(left, top, bar, height);
      painter.fillRect(rect.adjusted(-1, -1, 1, 1), Qt::white);
      painter.fillRect(rect, QColor(0xC0, 0x20, 0x20));
    }
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

void DefaultForceForeground(TForm1& window) {
  // ForceForeground speaks X11 or Win32; under any other platform plugin the window id means
  // nothing to it, so ask Qt instead.
  if (CurrentWindowSystem() == WindowSystem::Native) {
    ForceForeground(static_cast<std::uintptr_t>(window.winId()));
  } else {
    window.raise();
    window.activateWindow();
  }
}

// The options a caller left empty, filled with the real ones.
TForm1::Options WithDefaults(TForm1::Options options) {
  if (!options.trayAvailable) options.trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
  if (!options.forceForeground) options.forceForeground = DefaultForceForeground;
  if (!options.exitWithoutTray) options.exitWithoutTray = [](TForm1& window) { return AskExitWithoutTray(&window); };
  if (!options.statusNotifierHost) options.statusNotifierHost = StatusNotifierHostRegistered;
  if (!options.ownWindowFocused) {
    options.ownWindowFocused = [focus = std::make_shared<OwnWindowFocus>()] { return focus->Focused(); };
  }
  return options;
}

// The map a first start shows, with the editor's line breaks.
QString DefaultEditorText() {
  return QString::fromStdU16String(DefaultKeyMapText()).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

}  // namespace

QPoint CentredOnScreen(const QRect& screen, const QRect& desktop, const QSize& window) {
  return {std::max(desktop.left(), screen.left() + (screen.width() - window.width()) / 2),
          std::max(desktop.top(), screen.top() + (screen.height() - window.height()) / 2)};
}

QIcon ApplicationIcon() {
  static const bool registered = (InitVemoResources(), true);
  static_cast<void>(registered);
  return QIcon(QStringLiteral(":/vemo/vemo.png"));
}

template <class Handler>
void TForm1::Guarded(Handler&& handler) noexcept {
  try {
    std::forward<Handler>(handler)();
  } catch (const std::exception& error) {
    ShowError(QString::fromUtf8(error.what()));
  } catch (...) {
    ShowError(QCoreApplication::translate("vemo", "未知错误：请再试一次"));
  }
}

auto TForm1::GuardedSlot(void (TForm1::*handler)()) {
  return [this, handler] { Guarded([this, handler] { (this->*handler)(); }); };
}

TForm1::TForm1(KeyOutput& output, Options options, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      output_(output),
      options_(WithDefaults(std::move(options))),
      keys_(output, MidiKeysHooks()),
      player_(std::make_unique<PlayerWindow>(keys_, GlobalShortcuts::Create(CurrentWindowSystem() == WindowSystem::Native))) {
  setAcceptDrops(true);
  std::optional<SavedSettings> saved;
  if (options_.settings != nullptr) saved = options_.settings->Load();
  BuildControls(saved ? saved->keyMap : DefaultEditorText());
  BuildMidiInput(saved ? saved->port : std::nullopt);
  if (saved) {
    player_->SetSpeed(saved->player.speed);
    player_->SetTranspose(saved->player.transpose);
    player_->SetCountdownSeconds(saved->player.countdown);
    for (int i = 0; i < 3; ++i) player_->SetShortcut(i, saved->player.shortcuts[static_cast<std::size_t>(i)]);
    // The file played last is there again, unless one is given (a file gone since is not missed).
    if (options_.midiFile.isEmpty() && !saved->player.file.isEmpty() && QFileInfo::exists(saved->player.file))
      player_->Open(saved->player.file);
  }
  BuildTray();
  ConnectSignals();
  TrayIcon1->show();

  status_.outputName = QString::fromStdString(output.Name());
  status_.instanceProblem = options_.instanceProblem;
  status_.outputLimitation = QString::fromStdString(output.Limitation());  // UTF-8

  FormCreate();
  if (!options_.midiFile.isEmpty()) OpenMidiFile(options_.midiFile);
}

void TForm1::BuildControls(const QString& keyMapText) {
  setWindowTitle(QStringLiteral("VEMO"));
  setWindowIcon(ApplicationIcon());
  setFont(WindowFont());
  // Menus, tool tips and dialogs are windows of their own, which a widget's font does not
  // reach: the whole program speaks in the window's font.
  // A desktop theme (Windows') gives these their own fonts, which a default font leaves alone.
  QApplication::setFont(WindowFont());
  for (const char* widgetClass : {"QMenu", "QMenuItem", "QMessageBox", "QLabel", "QPushButton", "QComboMenuItem"}) {
    QApplication::setFont(WindowFont(), widgetClass);
  }
  QToolTip::setFont(WindowFont());
  setBackgroundRole(QPalette::Button);  // the dialog face colour
  setAutoFillBackground(true);
  resize(kClientWidth, kClientHeight);
  statusAreaHeight_ = kStatusArea.height();

  Label1 = new QLabel(QCoreApplication::translate("vemo", "Midi输入端口："), this);
  Label1->setObjectName(QStringLiteral("Label1"));

  cboMidiInput = new QComboBox(this);  // not editable: pick only
  cboMidiInput->setObjectName(QStringLiteral("cboMidiInput"));
  cboMidiInput->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);

  txtMap = new KeyMapEditor(this);
  txtMap->setObjectName(QStringLiteral("txtMap"));
  txtMap->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  txtMap->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  txtMap->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  txtMap->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  txtMap->setPlainText(keyMapText);
  txtMapMarks = new KeyMapHighlighter(*txtMap);
  txtMapMarks->setObjectName(QStringLiteral("txtMapMarks"));
  txtMapMenu = new KeyMapEditorMenu(*txtMap);
  txtMapMenu->setObjectName(QStringLiteral("txtMapMenu"));

  StatusArea1 = new StatusArea(this);
  StatusArea1->setObjectName(QStringLiteral("StatusArea1"));

  txtMap->setTabChangesFocus(true);  // a tab character would spoil the line; Tab moves on
  setTabOrder(cboMidiInput, txtMap);
  cboMidiInput->setFocus();
  LayOut();
}

void TForm1::BuildMidiInput(const std::optional<MidiPortId>& savedPort) {
  MidiInput1 = new TMidiInput(std::move(options_.midiBackends), this);
  MidiInput1->setObjectName(QStringLiteral("MidiInput1"));
  options_.midiBackends.clear();
  MidiInput1->SetSysexBufferSize(4096);
  const auto releaseKeys = [this] {
    keys_.ReleaseAll();
    if (keyboardView_ != nullptr) keyboardView_->SilenceAll();  // the notes' ends will not come
  };
  ports_ = std::make_unique<PortChooser>(*MidiInput1,
                                         PortChooser::Hooks{.releaseKeys = releaseKeys, .busy = ShowBusyCursor});
  if (savedPort) ports_->RestoreChoice(*savedPort);
}

void TForm1::BuildTray() {
  actShow = new QAction(QCoreApplication::translate("vemo", "显示"), this);
  actShow->setObjectName(QStringLiteral("actShow"));
  actPause = new QAction(QCoreApplication::translate("vemo", "暂停"), this);
  actPause->setObjectName(QStringLiteral("actPause"));
  actPause->setCheckable(true);
  actPause->setToolTip(QCoreApplication::translate("vemo", "暂停：不发送按键，再点一次继续"));
  typingIcon_ = ApplicationIcon();
  pausedIcon_ = PausedIcon();
  actExit = new QAction(QCoreApplication::translate("vemo", "退出"), this);
  actExit->setObjectName(QStringLiteral("actExit"));
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  PopupMenu1->setFont(font());
  actPlayer = new QAction(QCoreApplication::translate("vemo", "播放 MIDI 文件…"), this);
  actPlayer->setObjectName(QStringLiteral("actPlayer"));
  actPlayFile = new QAction(QCoreApplication::translate("vemo", "播放"), this);
  actPlayFile->setObjectName(QStringLiteral("actPlayFile"));
  actPauseFile = new QAction(QCoreApplication::translate("vemo", "暂停播放"), this);
  actPauseFile->setObjectName(QStringLiteral("actPauseFile"));
  actStopFile = new QAction(QCoreApplication::translate("vemo", "停止播放"), this);
  actStopFile->setObjectName(QStringLiteral("actStopFile"));
  PopupMenu1->addAction(actShow);
  PopupMenu1->addAction(actPause);
  PopupMenu1->addSeparator();
  PopupMenu1->addAction(actExit);
  PopupMenu1->setDefaultAction(actShow);  // drawn as the menu's default item
  QFont bold = font();
  bold.setBold(true);
  actShow->setFont(bold);

  // Qt chooses between the tray protocols as the icon is made, from the same question.
  trayOnStatusNotifierHost_ = options_.statusNotifierHost();
  TrayIcon1 = new QSystemTrayIcon(typingIcon_, this);
  TrayIcon1->setObjectName(QStringLiteral("TrayIcon1"));
  TrayIcon1->setToolTip(ApplicationTitle());
  TrayIcon1->setContextMenu(PopupMenu1);
  StatusArea1->SetPauseAction(actPause);
}

void TForm1::ConnectSignals() {
  // Queued: the message box is not opened from inside the editor's paste.
  connect(static_cast<KeyMapEditor*>(txtMap), &KeyMapEditor::InsertRefused, this,
          [this](const QString& message) { ShowError(message); }, Qt::QueuedConnection);
  connect(txtMapMenu, &KeyMapEditorMenu::KeyboardViewRequested, this, [this] { ShowKeyboardView(); });
  connect(actShow, &QAction::triggered, this, GuardedSlot(&TForm1::actShowExecute));
  connect(actExit, &QAction::triggered, this, GuardedSlot(&TForm1::actExitExecute));
  connect(actPause, &QAction::toggled, this, [this](bool paused) { Guarded([this, paused] { SetPaused(paused); }); });
  // The window's own way out, as "退出", on desktops whose tray shows no menu.
  auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
  quit->setObjectName(QStringLiteral("shortcutQuit"));
  connect(quit, &QShortcut::activated, this, [this] { RequestExit(); });
  StatusArea1->SetMessages(keys_.Messages());
  connect(StatusArea1, &StatusArea::NeededHeightChanged, this, [this] { FitStatusArea(); });
  // Only the last message changed: the status area's rows and the tray's tip do not show it.
  connect(StatusArea1, &StatusArea::MonitorRefreshed, this, [this] {
    status_.lastMessage = StatusArea1->MonitorLines().value(0);
    statusText_ = StatusLineText(status_);
  });
  connect(actPlayer, &QAction::triggered, this, [this] {
    player_->show();
    player_->raise();
    player_->activateWindow();
  });
  connect(actPlayFile, &QAction::triggered, this, [this] { player_->PlayNow(); });
  connect(actPauseFile, &QAction::triggered, this, [this] { player_->TogglePause(); });
  connect(actStopFile, &QAction::triggered, this, [this] { player_->Stop(); });
  connect(player_.get(), &PlayerWindow::Changed, this, &TForm1::ShowPlayerState);
  ShowPlayerState();
  auto* open = new QShortcut(QKeySequence::Open, this);
  connect(open, &QShortcut::activated, this, [this] {
    player_->show();
    player_->ShowOpenDialog();
  });
  connect(TrayIcon1, &QSystemTrayIcon::activated, this, &TForm1::TrayIcon1Activated);
  // activated: only a choice of the user switches ports, not a selection made in code.
  connect(cboMidiInput, &QComboBox::activated, this, GuardedSlot(&TForm1::cboMidiInputChange));
  connect(txtMap, &QPlainTextEdit::textChanged, this, GuardedSlot(&TForm1::txtMapChange));
  // Direct: one call per event, as soon as the component hands it over.
  connect(MidiInput1, &TMidiInput::OnMidiInput, this, GuardedSlot(&TForm1::MidiInput1MidiInput));
  // The keys of one burst of input leave together, at its end.
  connect(MidiInput1, &TMidiInput::DeliveryStarts, this, [this] { keys_.DeliveryStarts(); });
  connect(MidiInput1, &TMidiInput::DeliveryEnds, this, [this] { keys_.DeliveryEnds(); });
  // Queued: these reopen or re-list ports, which must not happen inside the component's own
  // notification.
  connect(MidiInput1, &TMidiInput::PortsChanged, this, GuardedSlot(&TForm1::MidiInput1PortsChanged),
          Qt::QueuedConnection);
  connect(MidiInput1, &TMidiInput::OpenPortLost, this, GuardedSlot(&TForm1::MidiInput1OpenPortLost),
          Qt::QueuedConnection);
  connect(MidiInput1, &TMidiInput::OnOverflow, this, GuardedSlot(&TForm1::MidiInput1Overflow),
          Qt::QueuedConnection);
  // Shown until the user chooses a port.
  connect(MidiInput1, &TMidiInput::ServiceNotice, this, [this](const QString& text) {
    status_.portNotice = TranslatedPlatformText(text);
    UpdateStatus();
  });
  if (options_.settings != nullptr) {
    // The text the map is built from, not toPlainText(), which turns a no-break space into a
    // plain one (that line would map after a restart); one line per line, as the editor reads.
    options_.settings->SetSource([this] {
      // Read out of the document itself, not from the copy the marks follow: what is saved is
      // the user's work.
      std::u16string text;
      KeyMapText(*txtMap->document(), text);
      QString keyMap = QString::fromStdU16String(text);
      return SavedSettings{keyMap.replace(QStringLiteral("\r\n"), QStringLiteral("\n")), ports_->UserChoice(),
                           PlayerSettings{player_->FilePath(), player_->Speed(), player_->Transpose(),
                                          player_->CountdownSeconds(),
                                          {player_->ShortcutText(0), player_->ShortcutText(1), player_->ShortcutText(2)}}};
    });
    connect(options_.settings, &SettingsStore::ProblemChanged, this, [this] { UpdateStatus(); });
  }
  connect(qGuiApp, &QGuiApplication::commitDataRequest, this, &TForm1::SessionCommitDataRequest,
          Qt::DirectConnection);
}

MidiToKeys::Hooks TForm1::MidiKeysHooks() {
  return {
      .ownWindowFocused = [this] { return options_.ownWindowFocused(); },
      .nextPass =
          [this](std::function<void()> pass) {
            QMetaObject::invokeMethod(this, [this, pass = std::move(pass)] { Guarded(pass); }, Qt::QueuedConnection);
          },
      .outputErrorChanged = [this] { UpdateStatus(); },
      .showMessage =
          [this](const MonitorHistory&, const QString& learnedKey) {
            txtMapMenu->SetLearnedKey(learnedKey);
            StatusArea1->MessagesChanged();
          },
      .pausedChanged = [this] { SetPaused(keys_.Paused()); },
      // The player's {Play}, {Pause} while a file plays or waits mid-file, {Stop}; queued, so
      // that the player's own messages go into the pipeline after this one.
      .playerAction =
          [this](MapAction action) {
            if (action == MapAction::Pause && !player_->Active()) return false;
            QMetaObject::invokeMethod(this, [this, action] { Guarded([this, action] { PlayerAction(action); }); },
                                      Qt::QueuedConnection);
            return true;
          },
  };
}

void TForm1::PlayerAction(MapAction action) {
  switch (action) {
    case MapAction::Play:
      if (player_->State() != MidiFilePlayer::State::Playing) player_->PlayNow();
      break;
    case MapAction::Pause:
      // Typing's own pause takes {Pause} while no file plays or waits mid-file.
      if (player_->Active()) player_->TogglePause();
      break;
    case MapAction::Stop:
      player_->Stop();
      break;
    default:
      break;
  }
}

void TForm1::ShowPlayerState() {
  if (options_.settings != nullptr) options_.settings->Changed();
  const bool loaded = player_->Player().File() != nullptr;
  // The menu is "显示" and "退出" until a file has been opened; then the player's items join it.
  if (loaded && !PopupMenu1->actions().contains(actPlayer)) {
    QAction* exitSeparator = PopupMenu1->actions().value(PopupMenu1->actions().indexOf(actExit) - 1);
    PopupMenu1->insertActions(exitSeparator, {actPlayer, actPlayFile, actPauseFile, actStopFile});
    PopupMenu1->insertSeparator(exitSeparator);
  }
  actPlayFile->setEnabled(loaded && player_->State() != MidiFilePlayer::State::Playing);
  actPauseFile->setEnabled(player_->Active());
  actPauseFile->setText(player_->State() == MidiFilePlayer::State::Paused
                            ? QCoreApplication::translate("vemo", "继续播放")
                            : QCoreApplication::translate("vemo", "暂停播放"));
  actStopFile->setEnabled(player_->Active());
}

void TForm1::OpenMidiFile(const QString& path) {
  player_->show();
  player_->raise();
  player_->activateWindow();
  player_->Open(path);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  if (IsMidiFileName(DroppedLocalFile(*event->mimeData()))) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
  const QString path = DroppedLocalFile(*event->mimeData());
  if (path.isEmpty()) return;
  event->acceptProposedAction();
  Guarded([this, path] { OpenMidiFile(path); });
}

TForm1::~TForm1() {
  // The normal end is FormClose; this covers a window destroyed without it (a failed start).
  disconnect(qGuiApp, nullptr, this, nullptr);
  if (options_.settings != nullptr) {
    options_.settings->Flush();
    options_.settings->SetSource(nullptr);
  }
  if (MidiInput1 != nullptr) {
    MidiInput1->Stop();
    keys_.ReleaseAll();   // before the MIDI service is asked anything
    MidiInput1->Close();  // nothing can be shown any more
    ports_.reset();
    delete MidiInput1;
    MidiInput1 = nullptr;
  }
  keys_.ReleaseAll();
}

void TForm1::ShowError(const QString& text) {
  try {
    const QString message = TranslatedPlatformText(text);
    if (options_.showError) {
      options_.showError(message);
      return;
    }
    // One box at a time: errors raised while it is open (its loop dispatches MIDI input too)
    // are not stacked on top of it.
    if (showingError_) return;
    showingError_ = true;
    const auto box = MakeErrorBox(message, isVisible() ? this : nullptr);
    box->exec();
    showingError_ = false;
  } catch (...) {
    // Showing the error failed too; there is nowhere left to report it.
    showingError_ = false;
  }
}

// ---- start-up -----------------------------------------------------------------------------

void TForm1::FormCreate() {
  // The key map is built even when the port step fails, so a port chosen later finds one.
  Guarded([this] { FollowPorts([this] { ports_->Relist(); }); });
  Guarded([this] { ApplyEditorMap(); });
  UpdateStatus();
}

void TForm1::showEvent(QShowEvent* event) {
  if (!placed_ && !event->spontaneous()) {
    placed_ = true;
    // Centred on the screen at the first showing only; later showings keep the place.
    FitScreen();
    const QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
    if (screen != nullptr) {
      move(CentredOnScreen(screen->geometry(), screen->availableGeometry(), frameGeometry().size().expandedTo(size())));
    }
  }
  QWidget::showEvent(event);
}

// ---- layout -------------------------------------------------------------------------------

void TForm1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOut();
}

void TForm1::LayOut() {
  if (Label1 == nullptr) return;  // not built yet
  const int dw = width() - kClientWidth;
  const int editorHeight = std::max(0, height() - kEditor.y() - statusAreaHeight_);
  Label1->setGeometry(kLabel1);
  cboMidiInput->setGeometry(kPortList.x(), kPortList.y(), std::max(0, kPortList.width() + dw), kPortList.height());
  txtMap->setGeometry(kEditor.x(), kEditor.y(), std::max(0, kEditor.width() + dw), editorHeight);
  StatusArea1->setGeometry(kStatusArea.x(), kEditor.y() + editorHeight, std::max(0, kStatusArea.width() + dw),
                           statusAreaHeight_);
  FitStatusArea();
}

void TForm1::FitStatusArea() {
  if (StatusArea1 == nullptr) return;
  const int width = std::max(0, kStatusArea.width() + this->width() - kClientWidth);
  const int needed = std::max(kStatusArea.height(), StatusArea1->NeededHeight(width));
  setMinimumSize(window_layout::kMinClientWidth, kEditor.y() + window_layout::kMinEditorHeight + needed);
  if (needed == statusAreaHeight_) return;
  int grown = height() + needed - statusAreaHeight_;
  statusAreaHeight_ = needed;
  // Not past the bottom of the screen: the editor gives way there.
  if (const QScreen* screen = this->screen(); screen != nullptr && isVisible() && grown > height()) {
    const int room = std::max(0, screen->availableGeometry().bottom() - frameGeometry().bottom());
    grown = std::min(grown, height() + room);
  }
  if (grown != height()) {
    resize(this->width(), std::max(grown, minimumHeight()));
  }
  LayOut();
}

void TForm1::FitScreen() {
  const QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect desktop = screen->availableGeometry();
  // Before the first mapping the frame is not known yet: a title bar's worth is kept free.
  const QSize frame = frameGeometry().size() - size();
  const int frameHeight = frame.height() > 0 ? frame.height() : 32;
  const int frameWidth = frame.width() > 0 ? frame.width() : 8;
  const int fitWidth = std::clamp(desktop.width() - frameWidth, minimumWidth(), std::max(minimumWidth(), width()));
  const int fitHeight = std::clamp(desktop.height() - frameHeight, minimumHeight(), std::max(minimumHeight(), height()));
  if (fitWidth != width() || fitHeight != height()) resize(fitWidth, fitHeight);
}

// ---- closing, showing, exiting --------------------------------------------------------------

void TForm1::closeEvent(QCloseEvent* event) {
  bool canClose = true;
  Guarded([&] { FormCloseQuery(canClose); });
  if (!canClose) {
    event->ignore();
    return;
  }
  bool closed = false;
  Guarded([&] { closed = FormClose(); });
  if (!closed) {
    // Refused towards Qt, which would otherwise drop the native window and never deliver a
    // close again: the next exit must run FormClose once more.
    event->ignore();
    return;
  }
  event->accept();
  // Ends the event loop even while a window refuses to close (quit() would ask them all).
  QCoreApplication::exit(0);
}

void TForm1::FormCloseQuery(bool& canClose) {
  canClose = exitRequested_;
  if (exitRequested_) return;  // FormClose hides the window; showing it first would only flash it
  if (options_.trayAvailable()) {
    hide();
  } else if (options_.exitWithoutTray(*this)) {
    // Without a tray "退出" is out of reach: the close is the way out, the same as "退出".
    exitRequested_ = true;
    canClose = true;
  } else {
    // Without a tray a hidden window could never be reached again.
    showMinimized();
  }
}

bool TForm1::FormClose() {
  hide();
  // MIDI input queued until now is still translated with the current map.
  QCoreApplication::processEvents();
  if (options_.settings != nullptr) options_.settings->Flush();
  MidiInput1->Stop();
  player_->Stop();
  player_->hide();
  // No key stays down, whatever the MIDI service does with the close.
  keys_.ReleaseAll();
  if (!MidiInput1->Close()) {
    // The exit stops here and vemo runs on hidden, closed; the next exit ends.
    ShowError(MidiInput1->LastCloseError());
    return false;
  }
  keys_.FreeKeyMap();
  closed_ = true;
  return true;
}

void TForm1::RequestExit() { actExit->trigger(); }

void TForm1::ReleaseAllKeys() { keys_.ReleaseAll(); }  // those whose release waits too

void TForm1::actShowExecute() { setVisible(true); }

void TForm1::actExitExecute() {
  exitRequested_ = true;
  close();
}

void TForm1::SetPaused(bool paused) {
  keys_.SetPaused(paused);  // also when a {Pause} note has set it: the waiting releases go now
  if (status_.paused != paused) {
    status_.paused = paused;
    TrayIcon1->setIcon(paused ? pausedIcon_ : typingIcon_);
    UpdateStatus();
  }
  // Its toggled comes back here, with nothing left to change.
  if (actPause->isChecked() != paused) actPause->setChecked(paused);
}

void TForm1::ShowTrayMenu() {
  if (!QGuiApplication::platformName().startsWith(QStringLiteral("wayland"))) {
    PopupMenu1->popup(QCursor::pos());
    return;
  }
  // A Wayland menu opens from a window of ours: the window comes forward, the menu over it.
  TrayIcon1DblClick();
  PopupMenu1->popup(mapToGlobal(rect().center()));
}

void TForm1::TrayIcon1Activated(QSystemTrayIcon::ActivationReason reason) {
  // A StatusNotifierItem host that does not draw the menu asks for it (ContextMenu, or
  // SecondaryActivate, which Qt reports as a middle click): it is shown here.
  if (trayOnStatusNotifierHost_ && (reason == QSystemTrayIcon::Context || reason == QSystemTrayIcon::MiddleClick)) {
    ShowTrayMenu();
    return;
  }
  // A StatusNotifierItem host knows no double-click: its activation is what the double-click
  // is elsewhere. On XEmbed trays and Windows a Trigger is a single click, which does nothing.
  if (reason == QSystemTrayIcon::DoubleClick || (reason == QSystemTrayIcon::Trigger && trayOnStatusNotifierHost_)) {
    TrayIcon1DblClick();
  }
}

void TForm1::TrayIcon1DblClick() {
  Guarded([this] {
    actShow->trigger();
    options_.forceForeground(*this);
  });
}

void TForm1::SessionCommitDataRequest(QSessionManager& manager) {
  // A log-out while vemo runs: refuse it where the desktop lets us, and hide like a close.
  if (exitRequested_) return;
  if (options_.settings != nullptr) options_.settings->Flush();  // the session may end us anyway
  if (manager.allowsInteraction()) manager.cancel();
  hide();
}

// ---- key map and translation --------------------------------------------------------------

void TForm1::txtMapChange() {
  if (closed_) return;
  // The highlighter has read the text already, for its marks, and built the map on the way (a
  // line break inside a paragraph counts as a new line there too).
  if (options_.settings != nullptr) options_.settings->Changed();
  ApplyEditorMap();
  if (status_.noteShift != keys_.Translator().NoteShift()) UpdateStatus();  // a new "@transpose="
  // Notes played while the map was read go out now, by the new map, not after the editor's
  // repaint that follows every keystroke.
  MidiInput1->DeliverWaiting();
}

void TForm1::ApplyEditorMap() {
  txtMapMarks->ApplyMapTo([this](TKeyMap& map, const KeyMapSettings& settings) { keys_.ApplyKeyMap(map, settings); });
  if (keyboardView_ != nullptr) keyboardView_->MapChanged();
}

KeyboardWindow* TForm1::ShowKeyboardView() {
  if (keyboardView_ == nullptr) keyboardView_ = new KeyboardWindow(keys_.Translator(), this);
  keyboardView_->ShowInFront();
  return keyboardView_;
}

void TForm1::MidiInput1MidiInput() {
  if (const std::unique_ptr<TMyMidiEvent> event = MidiInput1->TakeEvent()) {
    keys_.Deliver(*event);
    if (keyboardView_ != nullptr) keyboardView_->Played(*event);
  }
}

void TForm1::MidiInput1Overflow() {
  if (status_.dropped != MidiInput1->DroppedCount()) UpdateStatus();
}

// ---- ports --------------------------------------------------------------------------------

template <class Step>
void TForm1::FollowPorts(Step&& step) {
  std::forward<Step>(step)();
  ShowPorts();
  // Shown once the window says where the ports are.
  const QString refusal = ports_->TakeCloseRefusal();
  if (!refusal.isEmpty()) ShowError(refusal);
}

void TForm1::cboMidiInputChange() {
  const int index = cboMidiInput->currentIndex();
  status_.portNotice.clear();
  FollowPorts([this, index] { ports_->Choose(index); });
  if (options_.settings != nullptr) options_.settings->Changed();
}

void TForm1::MidiInput1PortsChanged() {
  if (closed_) return;
  FollowPorts([this] { ports_->Relist(); });
}

void TForm1::MidiInput1OpenPortLost() {
  if (closed_) return;
  FollowPorts([this] { ports_->OpenPortLost(); });
}

void TForm1::ShowPorts() {
  const QSignalBlocker blocker(cboMidiInput);
  if (shownListing_ != ports_->ListingNumber()) {
    shownListing_ = ports_->ListingNumber();
    cboMidiInput->clear();
    for (const ListedPort& port : ports_->Ports()) {
      cboMidiInput->addItem(port.name);
      if (port.own) cboMidiInput->setItemData(cboMidiInput->count() - 1, OwnPortToolTip(port.ownServiceName), Qt::ToolTipRole);
    }
  }
  cboMidiInput->setCurrentIndex(ports_->Selected());  // -1 while the chosen port is away
  status_.port = ports_->State();
  status_.portName = ports_->PortName();
  status_.portError = ports_->PortError();
  status_.unavailableServices = ports_->UnavailableServices();
  status_.stoppedService = ports_->StoppedService();
  // Shown while nothing is selected: the port that went away, or why the list is empty.
  cboMidiInput->setPlaceholderText(PortListPlaceholder(status_, cboMidiInput->count() == 0));
  UpdateStatus();
}

// ---- status line --------------------------------------------------------------------------

void TForm1::SetFrontRefusesKeys(bool refuses, const QString& title) {
  if (status_.frontRefusesKeys == refuses && status_.frontTitle == title) return;
  status_.frontRefusesKeys = refuses;
  status_.frontTitle = title;
  UpdateStatus();
}

void TForm1::SetKeyGuardProblem(const QString& problem) {
  if (status_.keyGuardProblem == problem) return;
  status_.keyGuardProblem = problem;
  UpdateStatus();
}

void TForm1::DevicesChanged() { MidiInput1->DevicesChanged(); }

void TForm1::UpdateStatus() {
  if (StatusArea1 == nullptr) return;
  if (MidiInput1 != nullptr) status_.dropped = MidiInput1->DroppedCount();
  if (options_.settings != nullptr) status_.settingsProblem = options_.settings->Problem();
  status_.outputError = keys_.OutputError();
  status_.noteShift = keys_.Translator().NoteShift();
  statusText_ = StatusLineText(status_);
  StatusArea1->ShowFacts(status_);
  if (TrayIcon1 != nullptr) {
    const QString tip = TrayToolTip(ApplicationTitle(), status_);
    if (tip != TrayIcon1->toolTip()) TrayIcon1->setToolTip(tip);
  }
}

}  // namespace vemo
