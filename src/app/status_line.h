// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the status says, as texts: which port is open or why none is, which key output is in
// use or why keystrokes cannot be sent (paused included), the notices, the last MIDI message
// and what it did, and how many messages were dropped. The status area (status_area.h) shows
// them row by row; the tray's tool tip and the one-line form (StatusLineText) gather them.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace vemo {

struct StatusFacts {
  enum class Port : std::uint8_t {
    None,        // nothing chosen yet
    NoPorts,     // the machine has no MIDI input port (unavailableServices says why, if known)
    Open,        // portName is open and started
    OpenFailed,  // portName could not be opened: portError
    Lost,        // portName went away; vemo reopens it when it returns
  };
  Port port = Port::None;
  QString portName;
  QString portError;
  QStringList unavailableServices;
  QString stoppedService;  // Lost because this whole service stopped (e.g. "JACK")
  // What the MIDI service undid by itself (TMidiInput::ServiceNotice): a notice.
  QString portNotice;

  QString outputName;    // the key output in use
  QString outputError;   // why keystrokes cannot be sent; empty when they can
  // What the working output cannot reach and what to do (shown instead of its name).
  QString outputLimitation;
  QString settingsProblem;  // why the saved map is not in use or not saved; empty when all is well
  QString instanceProblem;  // why a second vemo could run beside this one; empty when none can
  QString keyGuardProblem;  // why held keys would stay down should vemo be killed; empty when guarded
  // The window in front runs with more rights than vemo, so Windows drops our keystrokes.
  bool frontRefusesKeys = false;
  QString frontTitle;    // that window's title (may be empty)
  bool paused = false;   // no key goes down until the user goes on
  QString lastMessage;   // the live monitor (see midi_monitor.h); empty before the first message
  int noteShift = 0;     // semitones the notes are moved by (KeyTranslator::NoteShift)
  std::uint64_t dropped = 0;
};

// The parts of the line, in order: port, key output, the note shift (unless none), a problem
// with the saved settings, one with
// the single instance and one with the key guard (each only when there is one), the last
// message (once one came), dropped messages (only when some were).
QStringList StatusLineParts(const StatusFacts& facts);
// The status area's rows: where MIDI comes from (or why it does not), where keys go (or why
// they do not), and the notices that need the user (a fault, advice, what was set aside), each
// saying what to do.
QString PortStatusText(const StatusFacts& facts);
QString OutputStatusText(const StatusFacts& facts);
QStringList StatusNotices(const StatusFacts& facts);
// The notes' shift ("移调 +12"); empty without one.
QString NoteShiftText(const StatusFacts& facts);
// The tray icon's tool tip: the title, the port, why keys do not go out (when they do not),
// the notices and the pause.
QString TrayToolTip(const QString& title, const StatusFacts& facts);

// The parts joined as the line shows them.
QString StatusLineText(const StatusFacts& facts);
inline constexpr char16_t kStatusSeparator[] = u" · ";
// Parts joined by kStatusSeparator.
QString JoinedStatusLine(const QStringList& parts);

// How the label measures and cuts text (its font metrics, in the window).
struct StatusLineMetrics {
  std::function<int(const QString& text)> advance;
  std::function<QString(const QString& text, int width)> elideRight;
};
// What a label `width` wide shows of the line made of `parts` (the window no longer shows the
// one line; kept for a caller that has one line's room): the whole line when it fits.
// Otherwise the port part (the first) gives way, cut at its end, so that the key output stays
// readable; when not even "端口…" fits in the room left for it, the whole line is cut at its
// end. A line of one part is left whole (the label clips it).
QString FittedStatusLine(const QStringList& parts, int width, const StatusLineMetrics& metrics);

// What the port list shows while no entry is selected: the port that went away, or that there
// is none; empty otherwise.
QString PortListPlaceholder(const StatusFacts& facts, bool listEmpty);
// The tool tip of vemo's own port in the list; `serviceName` is how other programs see it.
QString OwnPortToolTip(const QString& serviceName);
// Why keys cannot be sent when the key output gave no reason.
QString SendFailedText();

}  // namespace vemo
