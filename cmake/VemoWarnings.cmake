# SPDX-License-Identifier: GPL-3.0-or-later
# vemo_warnings(target): the project's warning set; errors when VEMO_WERROR is on (CI).
function(vemo_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${VEMO_WERROR}>:/WX>)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
      -Wconversion -Wsign-conversion -Wnon-virtual-dtor -Wold-style-cast
      $<$<BOOL:${VEMO_WERROR}>:-Werror>
      # GCC 12 reports impossible overlaps in optimized std::string concatenation
      # (GCC bug 105651); the warning says nothing about our code there.
      $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>)
  endif()
endfunction()
