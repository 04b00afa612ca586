// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// On Wayland a window takes the focus only with an xdg-activation token: the desktop gives one
// to each program it starts (XDG_ACTIVATION_TOKEN), and a later start of vemo passes its own
// on to the running one. Qt's Wayland plugin (6.4) takes the token for the next activation of
// a window from that variable only, and removes it once used.

#include <QString>

namespace vemo {

// Makes `token` the one the next window activation uses, under Qt's Wayland plugin; does
// nothing elsewhere or when `token` is empty. UI thread only.
void OfferActivationToken(const QString& token);

}  // namespace vemo
