// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/keyboard_window.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "app/keyboard_view.h"
#include "core/midi_message.h"

namespace vemo {

namespace {

// Shows the piano for one chosen channel and lights it from the MIDI messages handed in. The map
// side runs through MapChanged, which reads the translator again and hands the view a new table; a
// new channel or a new note shift leads there as well. The sounding side runs through Played,
// which keeps a set of channel bits for each note and passes the view only whether any bit is
// left. The two sides are independent: choosing another channel changes the key caps but not the
// lights.
constexpr std::uint8_t kAllSoundOff = 120;
constexpr std::uint8_t kAllNotesOff = 123;

}  // namespace

KeyboardWindow::KeyboardWindow(const KeyTranslator& translator, QWidget* parent)
    : QWidget(parent, Qt::Window), translator_(translator) {
  setObjectName(QStringLiteral("KeyboardWindow"));
  setWindowTitle(QCoreApplication::translate("vemo", "VEMO · 键盘视图"));
  if (parent != nullptr) setFont(parent->font());

  auto* channelLabel = new QLabel(QCoreApplication::translate("vemo", "声道："), this);
  channel_ = new QComboBox(this);
  channel_->setObjectName(QStringLiteral("cboChannel"));
  for (int channel = 1; channel <= 16; ++channel) channel_->addItem(QString::number(channel));
  auto* hint = new QLabel(
      QCoreApplication::translate("vemo", "点击琴键看它会发送什么（不会发送）；亮起的是正在发声的音符。"), this);
  hint->setWordWrap(true);

  view_ = new KeyboardView;
  view_->setObjectName(QStringLiteral("KeyboardView"));
  auto* scroll = new QScrollArea(this);
  scroll->setWidget(view_);
  // The view grows with the window, but not below its minimum size; in a narrower window the
  // horizontal bar appears.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFrameShape(QFrame::NoFrame);

  clicked_ = new QLabel(this);
  clicked_->setObjectName(QStringLiteral("lblClicked"));
  clicked_->setTextFormat(Qt::PlainText);
  clicked_->setWordWrap(true);

  auto* top = new QHBoxLayout;
  top->addWidget(channelLabel);
  top->addWidget(channel_);
  top->addSpacing(12);
  top->addWidget(hint, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(scroll, 1);
  layout->addWidget(clicked_);

  // Connected after the channels were added, since adding the first one already changes the
  // current index and would call MapChanged too early.
  connect(channel_, &QComboBox::currentIndexChanged, this, [this] { MapChanged(); });
  connect(view_, &KeyboardView::NoteClicked, this, &KeyboardWindow::Clicked);
  // Fills the view for channel 0. It needs both channel_ and view_, so it must come after they are
  // made.
  MapChanged();
}

int KeyboardWindow::Channel() const { return channel_->currentIndex(); }

void KeyboardWindow::SetChannel(int channel) { channel_->setCurrentIndex(std::clamp(channel, 0, 15)); }

QString KeyboardWindow::ClickedText() const { return clicked_->text(); }

void KeyboardWindow::MapChanged() {
  // Noted at each reading, so that Played can tell when the keys shown no longer fit the
  // translator's shift.
  shownShift_ = translator_.NoteShift();
  view_->SetNoteKeys(NoteKeysOf(translator_, static_cast<std::uint8_t>(Channel())));
}

void KeyboardWindow::Played(const TMyMidiEvent& event) {
  if (translator_.NoteShift() != shownShift_) MapChanged();  // an {Octave+} or {Transpose-} line
  const unsigned channel = midi::ChannelOf(event.Status);
  const midi::Kind kind = midi::KindOf(event.Status);
  // These two controllers end every note of their own channel, so only that channel's bit is
  // cleared; a note that another channel still holds stays lit.
  if (kind == midi::Kind::ControlChange && (event.FirstData == kAllSoundOff || event.FirstData == kAllNotesOff)) {
    for (std::size_t note = 0; note < sounding_.size(); ++note) {
      if ((sounding_[note] & (1u << channel)) == 0) continue;
      sounding_[note] = static_cast<std::uint16_t>(sounding_[note] & ~(1u << channel));
      Relight(static_cast<std::uint8_t>(note));
    }
    return;
  }
  // The size check guards the array, as a data byte can hold values up to 255.
  if ((kind != midi::Kind::NoteOn && kind != midi::Kind::NoteOff) || event.FirstData >= sounding_.size()) return;
  std::uint16_t& channels = sounding_[event.FirstData];
  // The velocity is passed along because in MIDI a NoteOn with velocity 0 is a release too.
  if (midi::IsRelease(event.Status, event.SecondData)) {
    channels = static_cast<std::uint16_t>(channels & ~(1u << channel));
  } else {
    channels = static_cast<std::uint16_t>(channels | (1u << channel));
  }
  // With note 60 down on channels 0 and 1 its bits are 0b11. A release on channel 0 leaves 0b10,
  // so the key stays lit until channel 1 lets go as well.
  Relight(event.FirstData);
}

void KeyboardWindow::Relight(std::uint8_t note) { view_->SetSounding(note, sounding_[note] != 0); }

void KeyboardWindow::SilenceAll() {
  // The bits here and the view's flags are two records of the same notes. Both are cleared, or the
  // next message for a note could light it again from an old bit.
  sounding_.fill(0);
  view_->SilenceAll();
}

void KeyboardWindow::Clicked(int note) {
  const NoteKey& key = view_->Keys()[static_cast<std::size_t>(note)];
  // Without a plain chord there is no key to announce, so the tool tip's text, which covers these
  // cases, is shown instead.
  if (!key.mapped || key.chord.key == 0 || key.action != MapAction::None) {
    clicked_->setText(NoteKeyToolTip(note, key));
    return;
  }
  clicked_->setText(QCoreApplication::translate("vemo", "%1：会发送 %2（只是显示，没有发送）")
                        .arg(NoteKeyHead(note), QString::fromStdString(KeyChordText(key.chord))));
}

void KeyboardWindow::ShowInFront() {
  // Sized only once, so a size the user chose later survives hiding and showing the window.
  if (!placed_) {
    placed_ = true;
    const QScreen* screen = parentWidget() != nullptr && parentWidget()->screen() != nullptr
                                ? parentWidget()->screen()
                                : QGuiApplication::primaryScreen();
    // With 52 white keys the view asks for 52 * 24 = 1248, so the window gets at least 1272. On a
    // screen with 1280 available pixels the next line cuts that to 1280 * 19 / 20 = 1216.
    QSize size = sizeHint().expandedTo(QSize(view_->sizeHint().width() + 24, 260));
    if (screen != nullptr) size = size.boundedTo(screen->availableGeometry().size() * 19 / 20);
    resize(size);
  }
  show();
  raise();
  activateWindow();
}

}  // namespace vemo
