// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window's controls and components as a test reaches them: by their object names,
// which are the names the window gives them.

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSystemTrayIcon>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "app/key_map_editor_menu.h"
#include "app/key_map_highlighter.h"
#include "app/main_window.h"
#include "app/status_area.h"
#include "platform/midi/midi_input.h"

namespace vemo::test {

struct MainWindowView {
  explicit MainWindowView(TForm1& form)
      : Label1(Child<QLabel>(form, "Label1")),
        cboMidiInput(Child<QComboBox>(form, "cboMidiInput")),
        txtMap(Child<QPlainTextEdit>(form, "txtMap")),
        StatusArea1(Child<StatusArea>(form, "StatusArea1")),
        actPause(Child<QAction>(form, "actPause")),
        txtMapMarks(Child<KeyMapHighlighter>(form, "txtMapMarks")),
        txtMapMenu(Child<KeyMapEditorMenu>(form, "txtMapMenu")),
        MidiInput1(Child<TMidiInput>(form, "MidiInput1")),
        TrayIcon1(Child<QSystemTrayIcon>(form, "TrayIcon1")),
        PopupMenu1(Child<QMenu>(form, "PopupMenu1")),
        actShow(Child<QAction>(form, "actShow")),
        actExit(Child<QAction>(form, "actExit")) {}

  QLabel* Label1;
  QComboBox* cboMidiInput;
  QPlainTextEdit* txtMap;
  StatusArea* StatusArea1;
  QAction* actPause;
  KeyMapHighlighter* txtMapMarks;
  KeyMapEditorMenu* txtMapMenu;
  TMidiInput* MidiInput1;
  QSystemTrayIcon* TrayIcon1;
  QMenu* PopupMenu1;
  QAction* actShow;
  QAction* actExit;

 private:
  // A missing child is a broken test set-up, not a finding: stop at once with its name.
  template <class T>
  static T* Child(TForm1& form, const char* name) {
    T* child = form.findChild<T*>(QString::fromLatin1(name));
    if (child == nullptr) {
      std::fprintf(stderr, "the main window has no %s\n", name);
      std::abort();
    }
    return child;
  }
};

// A window that asks nothing of the desktop: a tray there, errors not shown, no foreground
// call, no StatusNotifier host, never its own focus; its MIDI from `backend`.
inline TForm1::Options QuietWindowOptions(std::unique_ptr<MidiBackend> backend) {
  TForm1::Options options;
  options.midiBackends.push_back(std::move(backend));
  options.showError = [](const QString&) {};
  options.trayAvailable = [] { return true; };
  options.forceForeground = [](TForm1&) {};
  options.statusNotifierHost = [] { return false; };
  options.ownWindowFocused = [] { return false; };
  return options;
}

}  // namespace vemo::test
