# SPDX-License-Identifier: GPL-3.0-or-later
# GoogleTest: the installed package for native builds. A cross build (mingw) has no GoogleTest
# for its target, so it builds one from the sources of Debian's googletest package.
if(CMAKE_CROSSCOMPILING)
  set(VEMO_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH
      "GoogleTest sources that cross builds compile for their target")
  if(NOT EXISTS "${VEMO_GTEST_SOURCE_DIR}/CMakeLists.txt")
    message(FATAL_ERROR "No GoogleTest sources in ${VEMO_GTEST_SOURCE_DIR}: "
                        "install the Debian package googletest (scripts/deps test).")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory("${VEMO_GTEST_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/googletest"
                   EXCLUDE_FROM_ALL SYSTEM)
else()
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

# vemo_add_test(NAME name LABEL unit|platform|gui|e2e|windows SOURCES ... LIBS ... [ENV k=v ...] [TIMEOUT s])
# One GoogleTest executable; each test case becomes a ctest test carrying the label. In a cross
# build the executable is one ctest test, run through CMAKE_CROSSCOMPILING_EMULATOR (wine64):
# listing and running each case apart would start the emulator once per case.
function(vemo_add_test)
  cmake_parse_arguments(T "" "NAME;LABEL;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  vemo_warnings(${T_NAME})
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABEL}" TIMEOUT ${T_TIMEOUT})
    if(T_ENV)
      set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${T_ENV}")
    endif()
  else()
    gtest_discover_tests(${T_NAME}
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS "${T_LABEL}" TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${T_ENV}")
  endif()
endfunction()
