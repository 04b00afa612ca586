// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScreen>
#include <QSessionManager>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStringList>
#include <QSystemTrayIcon>

#include <algorithm>
#include <exception>
#include <utility>

#include "app/error_message.h"
#include "platform/activate/force_foreground.h"
#include "core/key_map.h"
#include "app/key_map_highlighter.h"

// Resources of a static library must be registered by hand, and from the global namespace.
static void InitVemoResources() { Q_INIT_RESOURCE(vemo); }

namespace vemo {

namespace {

// The client area and control geometry at 96 dpi; Qt scales logical pixels itself.
constexpr int kClientWidth = 472;
constexpr int kClientHeight = 569;
constexpr QRect kLabel1{16, 19, 114, 21};
constexpr QRect kPortList{136, 16, 321, 29};  // anchored left, top, right
constexpr QRect kEditor{8, 51, 441, 497};     // anchored on all four sides
constexpr QRect kStatus{8, 548, 441, 21};     // the client area's bottom 21 pixels

constexpr int kPortIdRole = Qt::UserRole;       // item data: QStringList{api, name}
constexpr int kOwnPortRole = Qt::UserRole + 1;  // item data: true for vemo's own port

QFont WindowFont() {
  QFont font;
  // The first is the designed face; the others are CJK faces that Linux desktops carry.
  font.setFamilies({QStringLiteral("微软雅黑"), QStringLiteral("Microsoft YaHei"),
                    QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                    QStringLiteral("Source Han Sans SC")});
  font.setPixelSize(16);
  return font;
}

QString ToQString(const std::string& utf8) { return QString::fromStdString(utf8); }

// Sets the busy cursor for the lifetime of the object, and sets it back also on an exception.
class BusyCursor {
 public:
  BusyCursor() { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
  ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

// Clears a flag when a scope is left, also by an exception.
class FlagGuard {
 public:
  explicit FlagGuard(bool& flag) : flag_(flag) { flag_ = true; }
  ~FlagGuard() { flag_ = false; }
  FlagGuard(const FlagGuard&) = delete;
  FlagGuard& operator=(const FlagGuard&) = delete;

 private:
  bool& flag_;
};

void DefaultForceForeground(TForm1& window) {
  // ForceForeground speaks X11 or Win32; under any other platform plugin the window id means
  // nothing to it, so ask Qt instead.
  const QString platform = QGuiApplication::platformName();
  if (platform == u"xcb" || platform == u"windows") {
    ForceForeground(static_cast<std::uintptr_t>(window.winId()));
  } else {
    window.raise();
    window.activateWindow();
  }
}

}  // namespace

QIcon ApplicationIcon() {
  static const bool registered = (InitVemoResources(), true);
  static_cast<void>(registered);
  return QIcon(QStringLiteral(":/vemo/vemo.png"));
}

TForm1::TForm1(KeyOutput& output, Options options, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      FOutput(output),
      FTranslator(output),
      FOptions(std::move(options)) {
  if (!FOptions.trayAvailable) FOptions.trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
  if (!FOptions.forceForeground) FOptions.forceForeground = DefaultForceForeground;

  setWindowTitle(QStringLiteral("VEMO"));
  setWindowIcon(ApplicationIcon());
  setFont(WindowFont());
  setBackgroundRole(QPalette::Button);  // the dialog face colour
  setAutoFillBackground(true);
  resize(kClientWidth, kClientHeight);

  Label1 = new QLabel(QStringLiteral("Midi输入端口："), this);

  cboMidiInput = new QComboBox(this);  // not editable: pick only
  cboMidiInput->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);

  txtMap = new QPlainTextEdit(this);
  txtMap->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  txtMap->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  txtMap->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  txtMap->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  txtMap->setPlainText(QString::fromStdU16String(DefaultKeyMapText()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  txtMapMarks = new KeyMapHighlighter(*txtMap);

  lblStatus = new QLabel(this);
  lblStatus->setTextFormat(Qt::PlainText);

  setTabOrder(cboMidiInput, txtMap);
  cboMidiInput->setFocus();
  LayOut();

  MidiInput1 = new TMidiInput(std::move(FOptions.midiBackends), this);
  FOptions.midiBackends.clear();
  MidiInput1->SetSysexBufferSize(4096);

  actShow = new QAction(QStringLiteral("显示"), this);
  actExit = new QAction(QStringLiteral("退出"), this);
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setFont(font());
  PopupMenu1->addAction(actShow);
  N2 = PopupMenu1->addSeparator();
  PopupMenu1->addAction(actExit);
  N1 = actShow;
  N3 = actExit;
  PopupMenu1->setDefaultAction(N1);  // drawn as the menu's default item
  QFont bold = font();
  bold.setBold(true);
  N1->setFont(bold);

  TrayIcon1 = new QSystemTrayIcon(ApplicationIcon(), this);
  TrayIcon1->setToolTip(ApplicationTitle());
  TrayIcon1->setContextMenu(PopupMenu1);

  connect(actShow, &QAction::triggered, this, [this] { Guarded([this] { actShowExecute(); }); });
  connect(actExit, &QAction::triggered, this, [this] { Guarded([this] { actExitExecute(); }); });
  connect(TrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::DoubleClick) TrayIcon1DblClick();
  });
  // activated: only a choice of the user switches ports, not a selection made in code.
  connect(cboMidiInput, &QComboBox::activated, this, [this](int) {
    FOwnPortByDefault = false;  // the user's choice stays, whatever appears later
    Guarded([this] { cboMidiInputChange(); });
  });
  connect(txtMap, &QPlainTextEdit::textChanged, this, [this] { Guarded([this] { txtMapChange(); }); });
  // Direct: one call per event, as soon as the component hands it over.
  connect(MidiInput1, &TMidiInput::OnMidiInput, this, [this] { Guarded([this] { MidiInput1MidiInput(); }); });
  // The keys of one burst of input leave together, at its end.
  connect(MidiInput1, &TMidiInput::DeliveryStarts, this, [this] { FOutput.BeginBatch(); });
  connect(MidiInput1, &TMidiInput::DeliveryEnds, this, [this] { FOutput.EndBatch(); });
  // Queued: these reopen or re-list ports, which must not happen inside the component's own
  // notification.
  connect(MidiInput1, &TMidiInput::PortsChanged, this, [this] { Guarded([this] { MidiInput1PortsChanged(); }); },
          Qt::QueuedConnection);
  connect(MidiInput1, &TMidiInput::OpenPortLost, this, [this] { Guarded([this] { MidiInput1OpenPortLost(); }); },
          Qt::QueuedConnection);
  connect(MidiInput1, &TMidiInput::OnOverflow, this, [this] { Guarded([this] { MidiInput1Overflow(); }); },
          Qt::QueuedConnection);
  connect(qGuiApp, &QGuiApplication::commitDataRequest, this, &TForm1::SessionCommitDataRequest,
          Qt::DirectConnection);

  TrayIcon1->show();

  FStatus.outputName = QString::fromStdString(output.Name());

  FormCreate();
}

TForm1::~TForm1() {
  // The normal end is FormClose; this covers a window destroyed without it (a failed start).
  disconnect(qGuiApp, nullptr, this, nullptr);
  if (MidiInput1 != nullptr) {
    MidiInput1->Stop();
    FTranslator.ReleaseAll();  // before the MIDI service is asked anything
    MidiInput1->Close();       // nothing can be shown any more
    delete MidiInput1;
    MidiInput1 = nullptr;
  }
  FTranslator.ReleaseAll();
}

template <class Handler>
void TForm1::Guarded(Handler&& handler) noexcept {
  try {
    std::forward<Handler>(handler)();
  } catch (const std::exception& error) {
    ShowError(QString::fromUtf8(error.what()));
  } catch (...) {
    ShowError(QStringLiteral("未知错误"));
  }
}

void TForm1::ShowError(const QString& message) {
  try {
    if (FOptions.showError) {
      FOptions.showError(message);
      return;
    }
    // One box at a time: errors raised while it is open (its loop dispatches MIDI input too)
    // are not stacked on top of it.
    if (FShowingError) return;
    FlagGuard showing(FShowingError);
    auto box = MakeErrorBox(message, isVisible() ? this : nullptr);
    box->exec();
  } catch (...) {
    // Showing the error failed too; there is nowhere left to report it.
  }
}

// ---- start-up -----------------------------------------------------------------------------

void TForm1::FormCreate() {
  // The key map is built even when the port step fails, so a port chosen later finds one.
  Guarded([this] { ListMidiInputs(); });
  Guarded([this] { FTranslator.ApplyKeyMap(txtMapMarks->Text()); });
  UpdateStatus();
}

void TForm1::showEvent(QShowEvent* event) {
  if (!FPlaced && !event->spontaneous()) {
    FPlaced = true;
    // Centred on the screen at the first showing only; later showings keep the place.
    const QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
    if (screen != nullptr) {
      const QRect desktop = screen->availableGeometry();
      const QSize outer = frameGeometry().size().expandedTo(size());
      move(std::max(desktop.left(), desktop.left() + (desktop.width() - outer.width()) / 2),
           std::max(desktop.top(), desktop.top() + (desktop.height() - outer.height()) / 2));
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
  const int dh = height() - kClientHeight;
  Label1->setGeometry(kLabel1);
  cboMidiInput->setGeometry(kPortList.x(), kPortList.y(), std::max(0, kPortList.width() + dw), kPortList.height());
  txtMap->setGeometry(kEditor.x(), kEditor.y(), std::max(0, kEditor.width() + dw), std::max(0, kEditor.height() + dh));
  lblStatus->setGeometry(kStatus.x(), kStatus.y() + dh, std::max(0, kStatus.width() + dw), kStatus.height());
  UpdateStatus();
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
  canClose = FExitRequested;
  if (FExitRequested) return;  // FormClose hides the window; showing it first would only flash it
  if (FOptions.trayAvailable()) {
    hide();
  } else {
    // Without a tray a hidden window could never be reached again.
    showMinimized();
  }
}

bool TForm1::FormClose() {
  hide();
  // MIDI input queued until now is still translated with the current map.
  QCoreApplication::processEvents();
  MidiInput1->Stop();
  // No key stays down, whatever the MIDI service does with the close.
  FTranslator.ReleaseAll();
  if (!MidiInput1->Close()) {
    // The exit stops here and vemo runs on hidden, closed; the next exit ends.
    ShowError(MidiInput1->LastCloseError());
    return false;
  }
  FTranslator.FreeKeyMap();
  FClosed = true;
  return true;
}

void TForm1::actShowExecute() { setVisible(true); }

void TForm1::actExitExecute() {
  FExitRequested = true;
  close();
}

void TForm1::TrayIcon1DblClick() {
  Guarded([this] {
    actShow->trigger();
    FOptions.forceForeground(*this);
  });
}

void TForm1::SessionCommitDataRequest(QSessionManager& manager) {
  // A log-out while vemo runs: refuse it where the desktop lets us, and hide like a close.
  if (FExitRequested) return;
  if (manager.allowsInteraction()) manager.cancel();
  hide();
}

// ---- key map and translation --------------------------------------------------------------

void TForm1::txtMapChange() {
  if (FClosed) return;
  // The highlighter has built the text already, for its marks (a line break inside a
  // paragraph counts as a new line there too).
  FTranslator.ApplyKeyMap(txtMapMarks->Text());
}

void TForm1::MidiInput1MidiInput() {
  const std::unique_ptr<TMyMidiEvent> event = MidiInput1->TakeEvent();
  if (!event) return;
  TranslateResult result = FTranslator.Translate(event->Status, event->FirstData, event->SecondData);
  using Outcome = TranslateResult::Outcome;
  if (result.outcome == Outcome::SendFailed) {
    if (!FSendFailed) {
      FSendFailed = true;
      UpdateStatus();
    }
  } else if (FSendFailed && (result.outcome == Outcome::Pressed || result.outcome == Outcome::Released ||
                             result.outcome == Outcome::Tapped)) {
    FSendFailed = false;
    UpdateStatus();
  }
  // The monitor keeps only the message here; a burst is shown once, when the event loop next
  // gets round to it.
  FLastMessage = MonitoredMessage::Of(*event, std::move(result));
  if (!FLastMessageQueued) {
    FLastMessageQueued = true;
    QMetaObject::invokeMethod(this, [this] { Guarded([this] { ShowLastMessage(); }); }, Qt::QueuedConnection);
  }
}

void TForm1::ShowLastMessage() {
  FLastMessageQueued = false;
  FStatus.lastMessage = MonitorText(FLastMessage);
  UpdateStatus();
}

void TForm1::MidiInput1Overflow() {
  if (FStatus.dropped != MidiInput1->DroppedCount()) UpdateStatus();
}

// ---- ports --------------------------------------------------------------------------------

void TForm1::ListMidiInputs() {
  // The list can change again while a port is being opened; list once more then.
  if (FListing) {
    FListAgain = true;
    return;
  }
  FlagGuard listing(FListing);
  int rounds = 0;
  do {
    FListAgain = false;
    RefillPortList();
  } while (FListAgain && ++rounds < 4);
  UpdateStatus();
}

void TForm1::RefillPortList() {
  MidiInput1->RefreshPorts();
  {
    const QSignalBlocker blocker(cboMidiInput);
    cboMidiInput->clear();
    const std::uint32_t count = MidiInput1->DeviceCount();
    for (std::uint32_t n = 0; n < count; ++n) {
      const MidiPortId id = MidiInput1->PortId(n);
      // Each entry carries the identity of the port it names, not a number that can go stale.
      cboMidiInput->addItem(MidiInput1->PortName(n), QStringList{ToQString(id.api), ToQString(id.name)});
      if (MidiInput1->IsOwnPort(n)) {
        const int item = cboMidiInput->count() - 1;
        cboMidiInput->setItemData(item, true, kOwnPortRole);
        cboMidiInput->setItemData(
            item, QStringLiteral("vemo 自己的输入端口：让其他程序连接到 %1").arg(MidiInput1->OwnPortServiceName(n)),
            Qt::ToolTipRole);
      }
    }
  }
  FStatus.unavailableServices = MidiInput1->UnavailableServices();

  // Our own ports come last: a first entry of our own means the machine has no port.
  const bool machinePortFirst = cboMidiInput->count() > 0 && !cboMidiInput->itemData(0, kOwnPortRole).toBool();
  if (!FWantedPort || (FOwnPortByDefault && machinePortFirst)) {
    // Nothing chosen yet (start-up, or no port so far): the first port, when there is one.
    if (cboMidiInput->count() == 0) {
      FStatus.port = StatusFacts::Port::NoPorts;
      UpdatePlaceholder();
      return;
    }
    cboMidiInput->setCurrentIndex(0);
    FOwnPortByDefault = !machinePortFirst;
    cboMidiInputChange();
    return;
  }

  const int index = ComboIndexOf(*FWantedPort);
  cboMidiInput->setCurrentIndex(index);  // -1 while the chosen port is away
  if (index < 0) {
    if (FStatus.port == StatusFacts::Port::Open || FStatus.port == StatusFacts::Port::OpenFailed) PortLost();
  } else if (FStatus.port == StatusFacts::Port::Lost) {
    cboMidiInputChange();  // it is back
  }
  UpdatePlaceholder();
}

void TForm1::cboMidiInputChange() {
  const int index = cboMidiInput->currentIndex();
  if (index < 0) return;
  const MidiPortId id = ItemPortId(index);
  const bool reopening = FStatus.port == StatusFacts::Port::Lost && FWantedPort && *FWantedPort == id;
  FWantedPort = id;
  FStatus.portName = cboMidiInput->itemText(index);
  FStatus.portError.clear();

  bool refused = false;
  {
    const BusyCursor busy;
    MidiInput1->Stop();
    // Keys held through the old port would otherwise never see their release; lifted before
    // the MIDI service is asked anything.
    FTranslator.ReleaseAll();
    const bool closed = MidiInput1->Close();
    const std::optional<std::uint32_t> device = closed ? ComponentIndexOf(id) : std::nullopt;
    if (!closed) {
      refused = true;  // the switch ends here
      FStatus.port = StatusFacts::Port::OpenFailed;
      FStatus.portError = MidiInput1->LastCloseError();
    } else if (!device) {
      FStatus.port = StatusFacts::Port::Lost;
    } else {
      MidiInput1->SetDeviceID(*device);
      if (MidiInput1->Open()) {
        MidiInput1->Start();
        FStatus.port = StatusFacts::Port::Open;
      } else if (reopening) {
        FStatus.port = StatusFacts::Port::Lost;  // listed but not back yet; wait for the next change
      } else {
        FStatus.port = StatusFacts::Port::OpenFailed;
        FStatus.portError = MidiInput1->LastOpenError();
      }
    }
  }
  UpdatePlaceholder();
  UpdateStatus();
  if (refused) ShowError(FStatus.portError);
}

void TForm1::MidiInput1PortsChanged() {
  if (FClosed) return;
  ListMidiInputs();
}

void TForm1::MidiInput1OpenPortLost() {
  if (FClosed) return;
  if (FStatus.port == StatusFacts::Port::Open) PortLost();
  ListMidiInputs();
}

void TForm1::PortLost() {
  // The component is closed by now (or the port is gone under it): close for sure and lift
  // every key the port held down, since its releases will never come.
  MidiInput1->Stop();
  FTranslator.ReleaseAll();
  MidiInput1->Close();  // gone already: nothing to report
  FStatus.port = StatusFacts::Port::Lost;
  FStatus.portError.clear();
  UpdateStatus();
}

std::optional<std::uint32_t> TForm1::ComponentIndexOf(const MidiPortId& id) {
  int index = MidiInput1->IndexOf(id);
  if (index < 0) {
    MidiInput1->RefreshPorts();  // the component's listing may be older than ours
    index = MidiInput1->IndexOf(id);
  }
  if (index < 0) return std::nullopt;
  return static_cast<std::uint32_t>(index);
}

int TForm1::ComboIndexOf(const MidiPortId& id) const {
  for (int i = 0; i < cboMidiInput->count(); ++i) {
    if (ItemPortId(i) == id) return i;
  }
  return -1;
}

MidiPortId TForm1::ItemPortId(int index) const {
  const QStringList parts = cboMidiInput->itemData(index, kPortIdRole).toStringList();
  if (parts.size() != 2) return {};
  return MidiPortId{parts[0].toStdString(), parts[1].toStdString()};
}

// ---- status line --------------------------------------------------------------------------

void TForm1::UpdatePlaceholder() {
  // Shown while nothing is selected: the port that went away, or why the list is empty.
  if (FStatus.port == StatusFacts::Port::Lost) {
    cboMidiInput->setPlaceholderText(QStringLiteral("%1（已断开）").arg(FStatus.portName));
  } else if (cboMidiInput->count() == 0) {
    cboMidiInput->setPlaceholderText(QStringLiteral("（没有端口）"));
  } else {
    cboMidiInput->setPlaceholderText(QString());
  }
}

void TForm1::UpdateStatus() {
  if (lblStatus == nullptr) return;
  if (MidiInput1 != nullptr) FStatus.dropped = MidiInput1->DroppedCount();
  if (!FOutput.Working() || FSendFailed) {
    const QString error = QString::fromStdString(FOutput.LastError());  // UTF-8
    FStatus.outputError = error.isEmpty() ? QStringLiteral("按键发送失败") : error;
  } else {
    FStatus.outputError.clear();
  }
  const QStringList parts = StatusLineParts(FStatus);
  const QString separator = QString::fromUtf16(kStatusSeparator);
  FStatusText = parts.join(separator);
  lblStatus->setToolTip(FStatusText);
  // When the line is too long, the port part gives way first: the key output stays readable.
  const QFontMetrics metrics = lblStatus->fontMetrics();
  const int width = lblStatus->width();
  QString shown = FStatusText;
  if (metrics.horizontalAdvance(shown) > width && parts.size() > 1) {
    const QString rest = separator + QStringList(parts.mid(1)).join(separator);
    const int room = width - metrics.horizontalAdvance(rest);
    shown = room > metrics.horizontalAdvance(QStringLiteral("端口…"))
                ? metrics.elidedText(parts.first(), Qt::ElideRight, room) + rest
                : metrics.elidedText(FStatusText, Qt::ElideRight, width);
  }
  lblStatus->setText(shown);
}

}  // namespace vemo
