# vemo_warnings(target): the project's warning set; errors when VEMO_WERROR is on (CI).
function(vemo_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${VEMO_WERROR}>:/WX>)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
      -Wconversion -Wsign-conversion -Wnon-virtual-dtor -Wold-style-cast
      $<$<BOOL:${VEMO_WERROR}>:-Werror>)
  endif()
endfunction()
