// SPDX-License-Identifier: GPL-3.0-or-later
#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QByteArray>

#include <windows.h>

#include <set>

#include "platform/shortcuts/global_shortcuts.h"

namespace vemo {

namespace {

// Ids of our own, well inside RegisterHotKey's range for programs (0x0000-0xBFFF).
constexpr int kFirstHotKeyId = 0x5600;

// Holds hot keys registered with Windows for this thread and reports their presses. Grab registers
// a chord under kFirstHotKeyId + id, so id 3 becomes 0x5603; nativeEventFilter subtracts the base
// from an arriving WM_HOTKEY and emits Pressed(3). registered_ holds the ids that Windows accepted
// and ties the two together.
class WindowsGlobalShortcuts final : public GlobalShortcuts, public QAbstractNativeEventFilter {
 public:
  // Needs the thread's event dispatcher, so the Qt application object must exist by now.
  WindowsGlobalShortcuts() { QAbstractEventDispatcher::instance()->installNativeEventFilter(this); }
  ~WindowsGlobalShortcuts() override {
    for (int id : registered_) UnregisterHotKey(nullptr, kFirstHotKeyId + id);
    // The dispatcher may already be gone when the program ends.
    if (auto* dispatcher = QAbstractEventDispatcher::instance()) dispatcher->removeNativeEventFilter(this);
  }

  Result Grab(int id, const KeyChord& chord) override {
    // The old chord goes first: if the new one is refused below, `id` is left with none.
    if (registered_.erase(id) > 0) UnregisterHotKey(nullptr, kFirstHotKeyId + id);
    if (chord.key == 0) return {};
    // Holding the keys down gives one WM_HOTKEY, not one for each auto-repeat.
    UINT modifiers = MOD_NOREPEAT;
    if (chord.modifiers & kShiftModifier) modifiers |= MOD_SHIFT;
    if (chord.modifiers & kCtrlModifier) modifiers |= MOD_CONTROL;
    if (chord.modifiers & kAltModifier) modifiers |= MOD_ALT;
    if (chord.modifiers & kWinModifier) modifiers |= MOD_WIN;
    // No window: WM_HOTKEY comes to this thread's queue, which Qt's loop reads.
    if (!RegisterHotKey(nullptr, kFirstHotKeyId + id, modifiers, chord.key)) {
      return Result::Failure("另一个程序已占用这个快捷键：请换一个");
    }
    registered_.insert(id);
    return {};
  }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "windows_generic_MSG" && type != "windows_dispatcher_MSG") return false;
    const MSG* msg = static_cast<const MSG*>(message);
    if (msg->message != WM_HOTKEY) return false;
    const int id = static_cast<int>(msg->wParam) - kFirstHotKeyId;
    // Not an id held now: leave the message to others.
    if (!registered_.contains(id)) return false;
    emit Pressed(id);
    return true;
  }

 private:
  std::set<int> registered_;
};

}  // namespace

std::unique_ptr<GlobalShortcuts> GlobalShortcuts::Create(bool) { return std::make_unique<WindowsGlobalShortcuts>(); }

}  // namespace vemo
