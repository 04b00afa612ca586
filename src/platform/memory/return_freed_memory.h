// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Gives memory the program has freed back to the system now. After one large block is freed,
// glibc keeps the next ones (its threshold rises with them): a second large paste refused by
// the key map editor left 30 MB behind. Does nothing where the C library needs no help. Any
// thread.

namespace vemo {

void ReturnFreedMemory();

}  // namespace vemo
