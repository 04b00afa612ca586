// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/activation_token.h"

#include <QGuiApplication>

namespace vemo {

void OfferActivationToken(const QString& token) {
  if (token.isEmpty() || !QGuiApplication::platformName().startsWith(u"wayland")) return;
  // Replaces one that was never used. Of vemo's other threads only the MIDI backends read the
  // environment, while they open a client; a second start is rare enough to share that moment.
  qputenv("XDG_ACTIVATION_TOKEN", token.toLatin1());
}

}  // namespace vemo
