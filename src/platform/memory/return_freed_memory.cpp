// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/memory/return_freed_memory.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace vemo {

void ReturnFreedMemory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

}  // namespace vemo
