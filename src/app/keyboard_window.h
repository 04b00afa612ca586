// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The keyboard view's own window: the piano (keyboard_view.h), the channel whose lines it
// shows, and a line that says what a clicked key would send (nothing is sent). It reads the
// map from the translator whenever told that the map changed, and lights the notes of the
// MIDI input it is handed.
//
// Threading: the window's thread (widgets), like the translator it reads.

#include <QWidget>

#include <array>
#include <cstdint>

#include "core/key_translator.h"
#include "platform/midi/midi_event.h"

class QComboBox;
class QLabel;

namespace vemo {

class KeyboardView;

class KeyboardWindow : public QWidget {
  Q_OBJECT

 public:
  // `translator` must outlive the window.
  explicit KeyboardWindow(const KeyTranslator& translator, QWidget* parent = nullptr);

  // The map (or how the translator reads it) changed: every key is read again.
  void MapChanged();
  // A MIDI message arrived (after the translator took it): notes light while they sound, on
  // any channel, and the keys are read again when it shifted the notes.
  void Played(const TMyMidiEvent& event);
  // Every note is put out (the port changed, say).
  void SilenceAll();

  // Shows the window in front, sized to the screen at its first showing.
  void ShowInFront();

  KeyboardView* View() const { return view_; }
  // The channel (0-15) whose lines the keys show.
  int Channel() const;
  void SetChannel(int channel);
  // What the last click said.
  QString ClickedText() const;

 private:
  void Clicked(int note);
  void Relight(std::uint8_t note);

  const KeyTranslator& translator_;
  KeyboardView* view_ = nullptr;
  QComboBox* channel_ = nullptr;
  QLabel* clicked_ = nullptr;
  // The channels (bits) on which each note sounds now.
  std::array<std::uint16_t, 128> sounding_{};
  int shownShift_ = 0;  // the note shift the keys were read under
  bool placed_ = false;
};

}  // namespace vemo
