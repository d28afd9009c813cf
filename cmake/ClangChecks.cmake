# DRAVELL_CLANG_CHECKS: the code that runs without the window, built by
# Clang with its thread-safety analysis (what each lock guards, from the
# marks of platform/Mutex.h) and checked by clang-tidy (the checks of
# .clang-tidy), a warning of either failing the build.
# dravell_clang_checks(TARGET...) applies them to the targets named; with
# the option off it does nothing.
if(DRAVELL_CLANG_CHECKS)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "DRAVELL_CLANG_CHECKS needs Clang: -DCMAKE_CXX_COMPILER=clang++")
  endif()
  find_program(CLANG_TIDY NAMES clang-tidy clang-tidy-14 REQUIRED)

  set(DRAVELL_CLANG_TIDY ${CLANG_TIDY} --warnings-as-errors=*)
endif()

function(dravell_clang_checks)
  if(NOT DRAVELL_CLANG_CHECKS)
    return()
  endif()
  foreach(target ${ARGN})
    target_compile_options(${target} PRIVATE -Wthread-safety -Werror)
    set_target_properties(${target} PROPERTIES CXX_CLANG_TIDY "${DRAVELL_CLANG_TIDY}")
  endforeach()
endfunction()
