// SPDX-License-Identifier: GPL-3.0-or-later
// The xdg-activation protocol's tables, as wayland-scanner writes them (C). The header first:
// its extern declarations give the tables external C linkage here too.
#include "xdg-activation-v1-client-protocol.h"

extern "C" {
#include "xdg-activation-v1-protocol.c"
}
