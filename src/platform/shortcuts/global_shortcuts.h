// SPDX-License-Identifier: GPL-3.0-or-later
// Keys that reach vemo while another window (the game) has the focus: X11 grabs them on the
// root window (XGrabKey), Windows registers them (RegisterHotKey). A Wayland desktop lets no
// program do so; Create(false) then gives shortcuts that say so.
//
// Threading: the Qt thread that made the object; Pressed comes from its event loop.
#pragma once

#include <QObject>
#include <QString>

#include <memory>

#include "core/key_chord.h"
#include "platform/result.h"

namespace vemo {

class GlobalShortcuts : public QObject {
  Q_OBJECT
 public:
  // `x11`: the window system is X11 (not Wayland); ignored on Windows.
  static std::unique_ptr<GlobalShortcuts> Create(bool x11);
  ~GlobalShortcuts() override = default;

  // Takes `chord` (a key with Ctrl, Shift, Alt or Win) for `id`, in place of what `id` had;
  // fails with the reason (another program has it, the desktop allows none). A chord with no
  // key just lets `id` go.
  virtual Result Grab(int id, const KeyChord& chord) = 0;

 signals:
  void Pressed(int id);
};

}  // namespace vemo
