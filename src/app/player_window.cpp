// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/player_window.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QtWidgets/qtwidgets-config.h>
#if QT_CONFIG(filedialog)
#include <QFileDialog>
#else
#include "platform/files/open_file_dialog.h"
#endif
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStringDecoder>
#include <QStandardItemModel>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <chrono>
#include <span>
#include <variant>

#include "app/key_pipeline.h"
#include "app/platform_texts.h"
#include "app/settings_store.h"
#include "core/key_chord.h"
#include "platform/files/regular_file.h"
#include "platform/shortcuts/global_shortcuts.h"
#include "platform/timer/precise_timer.h"

namespace vemo {

namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;

constexpr int kDefaultCountdown = 3;  // seconds to click into the game

// Fractions of a second are cut off, not rounded, and minutes are not turned into hours: 3725 s is
// "62:05".
QString TimeText(KeyTime time) {
  const auto seconds = duration_cast<std::chrono::seconds>(time).count();
  return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Names in files are bytes: UTF-8 when they are, else the Chinese legacy code page, else Latin-1.
QString NameText(const std::string& bytes) {
  const QByteArray raw(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QStringDecoder utf8(QStringDecoder::Utf8);
  QString text = utf8(raw);
  // UTF-8 goes first because its rules are strict: text in another encoding rarely passes as valid
  // UTF-8, while the legacy code page accepts many byte pairs that mean something else.
  if (!utf8.hasError()) return text.trimmed();
  QStringDecoder gb("GB18030");
  // Whether Qt knows this encoding depends on how it was built; without it the decoder is invalid
  // and the name falls through to Latin-1, which has a character for every byte and so cannot
  // fail.
  if (gb.isValid()) {
    text = gb(raw);
    if (!gb.hasError()) return text.trimmed();
  }
  return QString::fromLatin1(raw).trimmed();
}

}  // namespace

// Only the first combination counts: "Ctrl+K, Ctrl+C" gives Ctrl+K. An empty sequence and an
// unsupported key both give nullopt, so GrabShortcut looks at the typed text to tell a cleared
// field from a wrong one.
std::optional<KeyChord> ShortcutChordOf(const QKeySequence& sequence) {
  if (sequence.isEmpty()) return std::nullopt;
  const QKeyCombination combination = sequence[0];
  const int key = combination.key();
  VirtualKey virtualKey = 0;
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) {
    // Both number ranges run without gaps, so the distance from F1 carries over: F9 is 0x70 + 8 =
    // 0x78.
    virtualKey = static_cast<VirtualKey>(0x70 + (key - Qt::Key_F1));
  } else if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) {
    virtualKey = static_cast<VirtualKey>(key);  // Qt's codes are the ASCII upper case, as vemo's
  } else if (key == Qt::Key_Space) {
    virtualKey = 0x20;
  } else {
    return std::nullopt;
  }
  const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
  std::uint8_t bits = 0;
  if (modifiers & Qt::ShiftModifier) bits |= kShiftModifier;
  if (modifiers & Qt::ControlModifier) bits |= kCtrlModifier;
  if (modifiers & Qt::AltModifier) bits |= kAltModifier;
  if (modifiers & Qt::MetaModifier) bits |= kWinModifier;
  return KeyChord{bits, virtualKey};
}

// Goes by the last suffix in any case, so "song.MID" passes. An empty path has no suffix and
// fails, which lets dragEnterEvent pass DroppedLocalFile's result straight in.
bool IsMidiFileName(const QString& path) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  return suffix == u"mid" || suffix == u"midi" || suffix == u"smf" || suffix == u"kar";
}

// Empty unless exactly one local file is dragged: two files at once or a link from a browser give
// an empty string.
QString DroppedLocalFile(const QMimeData& data) {
  const QList<QUrl> urls = data.urls();
  return urls.size() == 1 && urls.front().isLocalFile() ? urls.front().toLocalFile() : QString();
}

QString MidiFileErrorText(const MidiFileError& error) {
  using Kind = MidiFileError::Kind;
  // No default label, so a compiler can warn when a new kind has no text. The limits (16 MB, 2
  // million events, 24 hours) are written out in the texts and must be changed together with the
  // reader's. Only Truncated and BadEvent use the offset.
  switch (error.kind) {
    case Kind::NotMidi:
      return QCoreApplication::translate("vemo", "这不是 MIDI 文件：请选择 .mid 文件");
    case Kind::TooLarge:
      return QCoreApplication::translate("vemo", "文件超过 16 MB，不像 MIDI 乐曲：请选择其他文件");
    case Kind::Format2:
      return QCoreApplication::translate("vemo", "不能播放格式 2 的 MIDI 文件：请先转换为格式 0 或 1");
    case Kind::BadHeader:
      return QCoreApplication::translate("vemo", "MIDI 文件头已损坏：请选择其他文件");
    case Kind::Truncated:
      return QCoreApplication::translate("vemo", "MIDI 文件不完整（第 %1 字节处中断）：请重新下载").arg(error.offset);
    case Kind::BadEvent:
      return QCoreApplication::translate("vemo", "MIDI 文件已损坏（第 %1 字节）：请选择其他文件").arg(error.offset);
    case Kind::TooManyEvents:
      return QCoreApplication::translate("vemo", "MIDI 文件的事件超过 200 万个：请选择较小的文件");
    case Kind::TooLong:
      return QCoreApplication::translate("vemo", "MIDI 文件长于 24 小时：请选择其他文件");
  }
  return {};
}

// The file's messages into the pipeline, a burst into one flush, as the port's are.
class PlayerWindow::Sink final : public MidiMessageSink {
 public:
  explicit Sink(KeyPipeline& keys) : keys_(keys) {}
  void BurstStarts() override { keys_.DeliveryStarts(); }
  void Send(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) override {
    keys_.DeliverFromFile(status, data1, data2);
  }
  void BurstEnds() override { keys_.DeliveryEnds(); }

 private:
  // Not owned. The pipeline must outlive the window, because the destructor still sends releases
  // through it.
  KeyPipeline& keys_;
};

// The player keeps working with the timer and the sink passed to it here, so the class must
// declare both before player_: members are built in the order of their declaration, not of this
// list. `shortcuts` may be null; the shortcut fields are then still checked, but nothing is
// grabbed.
PlayerWindow::PlayerWindow(KeyPipeline& keys, std::unique_ptr<GlobalShortcuts> shortcuts, QWidget* parent)
    : QWidget(parent, Qt::Window),
      keys_(keys),
      sink_(std::make_unique<Sink>(keys)),
      timer_(std::make_unique<PreciseTimer>()),
      player_(*timer_, *sink_),
      shortcuts_(std::move(shortcuts)) {
  setObjectName(QStringLiteral("PlayerWindow"));
  setWindowTitle(QCoreApplication::translate("vemo", "VEMO - 播放 MIDI 文件"));
  setAcceptDrops(true);
  // The position bar follows on a timer of its own: a wake-up only sends what is due.
  connect(timer_.get(), &PreciseTimer::Woken, this, [this] { player_.Due(); });
  // Queued, so ShowState runs from the event loop and not in the middle of the player's own call.
  // With the window as context object, Qt drops a call still waiting when the window is destroyed.
  player_.OnFinished([this] { QMetaObject::invokeMethod(this, [this] { ShowState(); }, Qt::QueuedConnection); });

  lblFile = new QLabel(QCoreApplication::translate("vemo", "请打开或拖入一个 MIDI 文件"), this);
  lblFile->setObjectName(QStringLiteral("lblFile"));
  lblFile->setWordWrap(true);
  btnOpen = new QPushButton(QCoreApplication::translate("vemo", "打开…"), this);
  btnOpen->setObjectName(QStringLiteral("btnOpen"));
  btnPlay = new QPushButton(QCoreApplication::translate("vemo", "播放"), this);
  btnPlay->setObjectName(QStringLiteral("btnPlay"));
  btnPause = new QPushButton(QCoreApplication::translate("vemo", "暂停"), this);
  btnPause->setObjectName(QStringLiteral("btnPause"));
  btnStop = new QPushButton(QCoreApplication::translate("vemo", "停止"), this);
  btnStop->setObjectName(QStringLiteral("btnStop"));
  lblCountdown = new QLabel(this);
  lblCountdown->setObjectName(QStringLiteral("lblCountdown"));
  sldPosition = new QSlider(Qt::Horizontal, this);
  sldPosition->setObjectName(QStringLiteral("sldPosition"));
  lblTime = new QLabel(QStringLiteral("0:00 / 0:00"), this);
  lblTime->setObjectName(QStringLiteral("lblTime"));
  spnSpeed = new QSpinBox(this);
  spnSpeed->setObjectName(QStringLiteral("spnSpeed"));
  // The spin boxes get their ranges and start values before their signals are connected further
  // down, so building the window neither calls the player's setters nor emits Changed for them.
  spnSpeed->setRange(MidiFilePlayer::kMinSpeed, MidiFilePlayer::kMaxSpeed);
  spnSpeed->setSingleStep(5);
  spnSpeed->setSuffix(QStringLiteral(" %"));
  spnSpeed->setValue(100);
  spnTranspose = new QSpinBox(this);
  spnTranspose->setObjectName(QStringLiteral("spnTranspose"));
  spnTranspose->setRange(-MidiFilePlayer::kMaxTranspose, MidiFilePlayer::kMaxTranspose);
  spnTranspose->setSuffix(QCoreApplication::translate("vemo", " 半音"));
  spnCountdown = new QSpinBox(this);
  spnCountdown->setObjectName(QStringLiteral("spnCountdown"));
  spnCountdown->setRange(0, 30);
  spnCountdown->setSuffix(QCoreApplication::translate("vemo", " 秒"));
  spnCountdown->setValue(kDefaultCountdown);
  // Item views the Windows build of Qt has: a tree view over a model, one row per item.
  tracks_ = new QStandardItemModel(0, 4, this);
  tracks_->setHorizontalHeaderLabels(
      {QCoreApplication::translate("vemo", "音轨"), QCoreApplication::translate("vemo", "名称"),
       QCoreApplication::translate("vemo", "乐器"), QCoreApplication::translate("vemo", "音符")});
  lstTracks = new QTreeView(this);
  lstTracks->setObjectName(QStringLiteral("lstTracks"));
  lstTracks->setRootIsDecorated(false);
  lstTracks->setModel(tracks_);
  channels_ = new QStandardItemModel(0, 2, this);
  channels_->setHorizontalHeaderLabels(
      {QCoreApplication::translate("vemo", "通道"), QCoreApplication::translate("vemo", "音符")});
  lstChannels = new QTreeView(this);
  lstChannels->setObjectName(QStringLiteral("lstChannels"));
  lstChannels->setRootIsDecorated(false);
  lstChannels->setModel(channels_);

  // The position in this array is the shortcut's number everywhere: GrabShortcut passes it to
  // Grab, and ShortcutPressed compares it with kPlayShortcut, kPauseShortcut and kStopShortcut.
  // The order play, pause, stop must therefore agree with those constants.
  const char* const shortcutNames[] = {"edtPlayShortcut", "edtPauseShortcut", "edtStopShortcut"};
  const PlayerSettings defaults;
  for (int i = 0; i < 3; ++i) {
    edtShortcuts[static_cast<std::size_t>(i)] = new QLineEdit(defaults.shortcuts[static_cast<std::size_t>(i)], this);
    edtShortcuts[static_cast<std::size_t>(i)]->setPlaceholderText(
        QCoreApplication::translate("vemo", "如 Ctrl+Shift+F9"));
    edtShortcuts[static_cast<std::size_t>(i)]->setObjectName(QString::fromLatin1(shortcutNames[i]));
  }
  lblShortcuts = new QLabel(this);
  lblShortcuts->setObjectName(QStringLiteral("lblShortcuts"));
  lblShortcuts->setWordWrap(true);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnOpen);
  buttons->addWidget(btnPlay);
  buttons->addWidget(btnPause);
  buttons->addWidget(btnStop);
  buttons->addWidget(lblCountdown, 1);
  auto* position = new QHBoxLayout;
  position->addWidget(sldPosition, 1);
  position->addWidget(lblTime);
  auto* settings = new QHBoxLayout;
  settings->addWidget(new QLabel(QCoreApplication::translate("vemo", "速度："), this));
  settings->addWidget(spnSpeed);
  settings->addWidget(new QLabel(QCoreApplication::translate("vemo", "移调："), this));
  settings->addWidget(spnTranspose);
  settings->addWidget(new QLabel(QCoreApplication::translate("vemo", "倒计时："), this));
  settings->addWidget(spnCountdown);
  settings->addStretch(1);
  auto* shortcutRow = new QHBoxLayout;
  shortcutRow->addWidget(new QLabel(QCoreApplication::translate("vemo", "快捷键 播放："), this));
  shortcutRow->addWidget(edtShortcuts[0]);
  shortcutRow->addWidget(new QLabel(QCoreApplication::translate("vemo", "暂停："), this));
  shortcutRow->addWidget(edtShortcuts[1]);
  shortcutRow->addWidget(new QLabel(QCoreApplication::translate("vemo", "停止："), this));
  shortcutRow->addWidget(edtShortcuts[2]);
  auto* lists = new QHBoxLayout;
  lists->addWidget(lstTracks, 3);
  lists->addWidget(lstChannels, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblFile);
  layout->addLayout(buttons);
  layout->addLayout(position);
  layout->addLayout(settings);
  layout->addLayout(shortcutRow);
  layout->addWidget(lblShortcuts);
  layout->addLayout(lists, 1);
  resize(560, 420);

  countdownTimer_.setInterval(1000);
  connect(&countdownTimer_, &QTimer::timeout, this, &PlayerWindow::Countdown);
  // Five times a second, for the display only. The notes are timed by the PreciseTimer, so this
  // interval can change without touching the playing.
  positionTimer_.setInterval(200);
  connect(&positionTimer_, &QTimer::timeout, this, &PlayerWindow::ShowPosition);
  connect(btnOpen, &QPushButton::clicked, this, &PlayerWindow::ShowOpenDialog);
  connect(btnPlay, &QPushButton::clicked, this, &PlayerWindow::PlayAfterCountdown);
  connect(btnPause, &QPushButton::clicked, this, &PlayerWindow::TogglePause);
  connect(btnStop, &QPushButton::clicked, this, &PlayerWindow::Stop);
  // While the handle is held, ShowPosition leaves the slider alone; otherwise the position timer
  // would pull it from under the mouse every 200 ms.
  connect(sldPosition, &QSlider::sliderPressed, this, [this] { seeking_ = true; });
  connect(sldPosition, &QSlider::sliderReleased, this, [this] {
    // Cleared before ShowState, so that the slider may again be set to the position the player
    // reports after the seek.
    seeking_ = false;
    player_.Seek(milliseconds(sldPosition->value()));
    ShowState();
  });
  connect(sldPosition, &QSlider::actionTriggered, this, [this](int action) {
    if (action == QAbstractSlider::SliderMove) return;  // dragging: seek on release
    // Qt emits actionTriggered before the slider's value has taken over the step, so reading
    // value() right here would seek to the old place. The queued call runs once the new value is
    // set. If the user has grabbed the handle in the meantime, its release does the seek.
    QMetaObject::invokeMethod(this, [this] {
      if (!seeking_) player_.Seek(milliseconds(sldPosition->value()));
      ShowState();
    }, Qt::QueuedConnection);
  });
  connect(spnSpeed, &QSpinBox::valueChanged, this, [this](int value) {
    player_.SetSpeed(value);
    emit Changed();
  });
  connect(spnTranspose, &QSpinBox::valueChanged, this, [this](int value) {
    player_.SetTranspose(value);
    emit Changed();
  });
  connect(spnCountdown, &QSpinBox::valueChanged, this, [this] { emit Changed(); });
  // Both lists share one handler, which tells them apart by the item's model.
  connect(tracks_, &QStandardItemModel::itemChanged, this, &PlayerWindow::TrackItemChanged);
  connect(channels_, &QStandardItemModel::itemChanged, this, &PlayerWindow::TrackItemChanged);
  for (int i = 0; i < 3; ++i) {
    // On editingFinished, not on every letter: half-typed text such as "Ctrl+F1" on the way to
    // "Ctrl+F12" must not be grabbed.
    connect(edtShortcuts[static_cast<std::size_t>(i)], &QLineEdit::editingFinished, this, [this, i] {
      GrabShortcut(i);
      emit Changed();
    });
    // The default shortcuts are grabbed at once, so they work without a field being edited;
    // SetShortcut replaces them later.
    GrabShortcut(i);
  }
  if (shortcuts_) connect(shortcuts_.get(), &GlobalShortcuts::Pressed, this, &PlayerWindow::ShortcutPressed);
  ShowState();
}

PlayerWindow::~PlayerWindow() {
  // Cleared before Stop, so that the player cannot call back into a window that is being taken
  // apart.
  player_.OnFinished({});
  player_.Stop();  // lets go of every key it holds while the pipeline is still there
}

// Works on local data until the file has been read and parsed. Every failure before that returns
// false with the earlier file, its path and any playing left as they were; only the problem text
// changes.
bool PlayerWindow::Open(const QString& path) {
  QFile file(path);
  if (const Result opened = OpenRegularFile(file); !opened) {
    SetProblem(QCoreApplication::translate("vemo", "无法打开 %1：%2")
                   .arg(QFileInfo(path).fileName(), TranslatedPlatformText(QString::fromStdString(opened.Reason()))));
    return false;
  }
  // Checked before reading, so an oversized file is refused without loading it into memory.
  if (file.size() > static_cast<qint64>(kMaxMidiFileBytes)) {
    SetProblem(MidiFileErrorText({MidiFileError::Kind::TooLarge, 0}));
    return false;
  }
  // The file can still grow after size() was asked. The read is capped for that case, and the one
  // extra byte keeps such a file over the limit instead of cutting it to a length that looks
  // allowed.
  const QByteArray bytes = file.read(static_cast<qint64>(kMaxMidiFileBytes) + 1);
  auto read = ReadMidiFile(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())));
  if (const auto* error = std::get_if<MidiFileError>(&read)) {
    SetProblem(
        QCoreApplication::translate("vemo", "%1：%2").arg(QFileInfo(path).fileName(), MidiFileErrorText(*error)));
    return false;
  }
  // A countdown begun for the previous file would otherwise run out and start the new one unasked.
  countdownTimer_.stop();
  player_.Load(std::make_shared<const MidiFile>(std::get<MidiFile>(std::move(read))));
  // Set before FillLists, which takes the shown name from path_. Likewise problem_ is cleared
  // before ShowState, which would show it ahead of any other state.
  path_ = QFileInfo(path).absoluteFilePath();
  problem_.clear();
  FillLists();
  ShowState();
  emit Changed();
  return true;
}

void PlayerWindow::ShowOpenDialog() {
  // The dialog starts in the folder of the file last opened; before that the start folder is left
  // empty.
  const QString start = path_.isEmpty() ? QString() : QFileInfo(path_).absolutePath();
#if QT_CONFIG(filedialog)
  const QString path = QFileDialog::getOpenFileName(
      this, QCoreApplication::translate("vemo", "打开 MIDI 文件"), start,
      QCoreApplication::translate("vemo", "MIDI 文件 (*.mid *.midi *.smf *.kar);;所有文件 (*)"));
  if (!path.isEmpty()) Open(path);
#else
  if (const std::optional<QString> path =
          AskForMidiFile(winId(), QCoreApplication::translate("vemo", "打开 MIDI 文件"), start))
    Open(*path);
#endif
}

// Does nothing without a file or while playing. From a pause it counts down as well and then goes
// on from there. With 3 set, the label shows 3, 2, 1 and the third tick plays, three seconds after
// the click; 0 plays at once without starting the timer.
void PlayerWindow::PlayAfterCountdown() {
  if (!player_.File() || player_.GetState() == MidiFilePlayer::State::Playing) return;
  countdownLeft_ = spnCountdown->value();
  if (countdownLeft_ == 0) {
    PlayNow();
    return;
  }
  countdownTimer_.start();
  ShowState();
}

void PlayerWindow::PlayNow() {
  // Play can also come from the shortcut while a countdown runs. Its timer must stop first, or
  // ShowState would still show the countdown and a later tick would call Play a second time.
  countdownTimer_.stop();
  countdownLeft_ = 0;
  player_.Play();
  ShowState();
}

// During a countdown this calls it off and leaves the player as it was, stopped or paused. Going
// on from a pause is immediate, without a countdown. When nothing is active only the display is
// refreshed.
void PlayerWindow::TogglePause() {
  if (countdownTimer_.isActive()) {
    countdownTimer_.stop();
    countdownLeft_ = 0;
  } else if (player_.GetState() == MidiFilePlayer::State::Playing) {
    player_.Pause();
  } else if (player_.GetState() == MidiFilePlayer::State::Paused) {
    player_.Play();
  }
  ShowState();
}

void PlayerWindow::Stop() {
  countdownTimer_.stop();
  countdownLeft_ = 0;
  player_.Stop();
  ShowState();
}

// A running countdown counts as active although the player has not started, so the pause and stop
// buttons can call it off.
bool PlayerWindow::Active() const {
  return countdownTimer_.isActive() || player_.GetState() != MidiFilePlayer::State::Stopped;
}

int PlayerWindow::CountdownSeconds() const { return spnCountdown->value(); }
// These setters go through the spin boxes, which clamp to their ranges; valueChanged then tells
// the player, where it is concerned, and emits Changed. Setting the value already shown does
// neither.
void PlayerWindow::SetSpeed(int percent) { spnSpeed->setValue(percent); }
void PlayerWindow::SetTranspose(int semitones) { spnTranspose->setValue(semitones); }
void PlayerWindow::SetCountdownSeconds(int seconds) { spnCountdown->setValue(seconds); }

void PlayerWindow::dragEnterEvent(QDragEnterEvent* event) {
  // An event not accepted here makes Qt refuse the drop, so dropEvent need not look at the suffix
  // again. Whatever the name says, Open judges the content.
  if (IsMidiFileName(DroppedLocalFile(*event->mimeData()))) event->acceptProposedAction();
}

void PlayerWindow::dropEvent(QDropEvent* event) {
  const QString path = DroppedLocalFile(*event->mimeData());
  if (path.isEmpty()) return;
  event->acceptProposedAction();
  Open(path);
}

void PlayerWindow::Countdown() {
  // The timer ticks once a second and countdownLeft_ holds the seconds still to go. PlayNow stops
  // the timer, so no tick follows the last one.
  if (--countdownLeft_ <= 0) {
    PlayNow();
    return;
  }
  ShowState();
}

// Derives the buttons, the label and the position timer afresh from the player, the countdown and
// problem_. Call it after changing any of these. It emits Changed each time, even if nothing
// differs, so a slot connected to Changed must not lead back here.
void PlayerWindow::ShowState() {
  const bool loaded = player_.File() != nullptr;
  const auto state = player_.GetState();
  btnPlay->setEnabled(loaded && state != MidiFilePlayer::State::Playing && !countdownTimer_.isActive());
  btnPause->setEnabled(Active());
  btnPause->setText(state == MidiFilePlayer::State::Paused ? QCoreApplication::translate("vemo", "继续")
                                                           : QCoreApplication::translate("vemo", "暂停"));
  btnStop->setEnabled(Active());
  sldPosition->setEnabled(loaded);
  // The order is the priority: a problem hides the countdown and the playing state until a file is
  // opened successfully, which is where problem_ is cleared.
  if (!problem_.isEmpty()) {
    lblCountdown->setText(problem_);
  } else if (countdownTimer_.isActive()) {
    lblCountdown->setText(QCoreApplication::translate("vemo", "%1 秒后开始：请点击游戏窗口").arg(countdownLeft_));
  } else if (state == MidiFilePlayer::State::Playing) {
    lblCountdown->setText(QCoreApplication::translate("vemo", "正在播放"));
  } else if (state == MidiFilePlayer::State::Paused) {
    lblCountdown->setText(QCoreApplication::translate("vemo", "已暂停"));
  } else {
    lblCountdown->clear();
  }
  if (state == MidiFilePlayer::State::Playing) {
    // The timer runs only while the position moves by itself. It calls ShowPosition, not
    // ShowState, so playing does not emit Changed five times a second.
    positionTimer_.start();
  } else {
    positionTimer_.stop();
  }
  ShowPosition();
  emit Changed();
}

void PlayerWindow::ShowPosition() {
  const KeyTime length = player_.Length();
  const KeyTime position = player_.Position();
  // The slider counts milliseconds, as the seeks above expect; a 24-hour length is 86,400,000,
  // well within an int. The range is set before the value because the slider clamps a value to the
  // range it has. Setting the value in code does not trigger actionTriggered, so following the
  // position causes no seek.
  sldPosition->setRange(0, static_cast<int>(duration_cast<milliseconds>(length).count()));
  if (!seeking_) sldPosition->setValue(static_cast<int>(duration_cast<milliseconds>(position).count()));
  lblTime->setText(QStringLiteral("%1 / %2").arg(TimeText(position), TimeText(length)));
}

void PlayerWindow::FillLists() {
  const QSignalBlocker blockTracks(tracks_);
  const QSignalBlocker blockChannels(channels_);
  tracks_->removeRows(0, tracks_->rowCount());
  channels_->removeRows(0, channels_->rowCount());
  const MidiFile* file = player_.File();
  lblFile->setText(QFileInfo(path_).fileName());
  if (!file) return;
  for (std::size_t i = 0; i < file->tracks.size(); ++i) {
    const MidiFileTrack& track = file->tracks[i];
    QString instrument = NameText(track.instrument);
    // The instrument named in the file wins. Otherwise the program number is shown counted from 1,
    // so program 0 reads "音色 1"; a negative program means there is none to show.
    if (instrument.isEmpty() && track.program >= 0)
      instrument = QCoreApplication::translate("vemo", "音色 %1").arg(track.program + 1);
    auto* item = new QStandardItem(QString::number(i + 1));
    // The index counted from 0 travels with the item, while the text counts from 1.
    // TrackItemChanged reads this number and not the text or the row.
    item->setData(static_cast<int>(i), Qt::UserRole);
    item->setCheckable(true);
    // Ticked without telling the player, so this relies on a newly loaded file having its tracks
    // and channels chosen.
    item->setCheckState(Qt::Checked);
    item->setEditable(false);
    QList<QStandardItem*> row{item, new QStandardItem(NameText(track.name)), new QStandardItem(instrument),
                              new QStandardItem(QString::number(track.notes))};
    for (qsizetype c = 1; c < row.size(); ++c) row[c]->setEditable(false);
    // The model takes ownership of the items, here and for the channels below, and deletes them
    // when their rows are removed.
    tracks_->appendRow(row);
  }
  for (unsigned channel = 0; channel < 16; ++channel) {
    // Channels without notes get no row, so the row is not the channel: if only channel index 9
    // has notes, it is row 0 and reads "10". The index in UserRole keeps them apart.
    if (file->notesOnChannel[channel] == 0) continue;
    auto* item = new QStandardItem(QString::number(channel + 1));
    item->setData(static_cast<int>(channel), Qt::UserRole);
    item->setCheckable(true);
    item->setCheckState(Qt::Checked);
    item->setEditable(false);
    auto* notes = new QStandardItem(QString::number(file->notesOnChannel[channel]));
    notes->setEditable(false);
    channels_->appendRow({item, notes});
  }
  lstTracks->header()->resizeSections(QHeaderView::ResizeToContents);
}

void PlayerWindow::TrackItemChanged(QStandardItem* item) {
  // Only the first column has the check box and the index; the other items hold no index, and
  // toInt() would turn that into 0.
  if (item->column() != 0) return;
  const int index = item->data(Qt::UserRole).toInt();
  const bool chosen = item->checkState() == Qt::Checked;
  if (item->model() == tracks_) {
    player_.SetTrackChosen(static_cast<std::size_t>(index), chosen);
  } else {
    player_.SetChannelChosen(static_cast<unsigned>(index), chosen);
  }
}

// Passing the text through QKeySequence evens out the spelling: "ctrl+f9" comes back as "Ctrl+F9".
// The portable form does not depend on the platform or the language, so it can be stored and given
// to SetShortcut again.
QString PlayerWindow::ShortcutText(int which) const {
  return QKeySequence::fromString(edtShortcuts.at(static_cast<std::size_t>(which))->text().trimmed(), QKeySequence::PortableText)
      .toString(QKeySequence::PortableText);
}

void PlayerWindow::SetShortcut(int which, const QString& portableText) {
  edtShortcuts.at(static_cast<std::size_t>(which))->setText(portableText);
  // setText does not emit editingFinished, so the grab has to be asked for here. Changed is not
  // emitted on this path.
  GrabShortcut(which);
}

QString PlayerWindow::ShortcutProblem() const { return lblShortcuts->text(); }

void PlayerWindow::GrabShortcut(int which) {
  const auto index = static_cast<std::size_t>(which);
  const QString text = edtShortcuts[index]->text().trimmed();
  const QKeySequence sequence = QKeySequence::fromString(text, QKeySequence::PortableText);
  const std::optional<KeyChord> chord = ShortcutChordOf(sequence);
  // The problem is kept per field, and the label is built from all three fields below, so
  // correcting one shortcut does not wipe out what is wrong with another.
  QString& problem = shortcutProblems_[index];
  problem.clear();
  // Text that gives no chord is an error; an empty field is not. It goes on to Grab as a chord
  // with key 0.
  if (!text.isEmpty() && !chord) {
    problem = QCoreApplication::translate("vemo", "%1：只能用 Ctrl、Shift、Alt、Meta 加 F1-F12、字母、数字或空格键")
                  .arg(text);
  } else if (shortcuts_) {
    if (const Result grabbed = shortcuts_->Grab(which, chord.value_or(KeyChord{})); !grabbed) {
      problem = QCoreApplication::translate("vemo", "%1：%2")
                    .arg(sequence.toString(QKeySequence::NativeText), TranslatedPlatformText(QString::fromStdString(grabbed.Reason())));
    }
  }
  QStringList problems;
  for (const QString& each : shortcutProblems_) {
    // The same text is listed once, for instance when two fields hold the same shortcut and are
    // refused for the same reason.
    if (!each.isEmpty() && !problems.contains(each)) problems.append(each);
  }
  lblShortcuts->setText(problems.join(u'\n'));
}

void PlayerWindow::ShortcutPressed(int which) {
  switch (which) {
    case kPlayShortcut:
      // The shortcut skips the countdown, which is there to give time for a click into the game; a
      // shortcut can be pressed with the game already in front. It cuts a running countdown short
      // and also goes on from a pause.
      if (player_.GetState() != MidiFilePlayer::State::Playing) PlayNow();
      break;
    case kPauseShortcut:
      if (Active()) TogglePause();
      break;
    case kStopShortcut:
      Stop();
      break;
    default:
      break;
  }
}

// Changes only what is shown: the player and the loaded file are not touched.
void PlayerWindow::SetProblem(const QString& problem) {
  problem_ = problem;
  ShowState();
}

}  // namespace vemo
