# SPDX-License-Identifier: GPL-3.0-or-later
# Applies VEMO_SANITIZE (e.g. "address,undefined" or "thread") to everything built below.
if(VEMO_SANITIZE)
  add_compile_options(-fsanitize=${VEMO_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${VEMO_SANITIZE})
endif()
