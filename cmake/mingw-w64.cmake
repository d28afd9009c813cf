# Cross-compiling the Windows programs on Debian with MinGW-w64 (the posix
# thread model: std::thread and std::mutex need it). Static libraries of
# wxMSW come from scripts/wxmsw.sh: pass -DWXMSW_PREFIX=... (or set the
# environment variable). Tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TOOLCHAIN_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TOOLCHAIN_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TOOLCHAIN_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TOOLCHAIN_PREFIX}-windres)
set(CMAKE_AR ${TOOLCHAIN_PREFIX}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${TOOLCHAIN_PREFIX}-ranlib CACHE FILEPATH "")

if(NOT WXMSW_PREFIX AND DEFINED ENV{WXMSW_PREFIX})
  set(WXMSW_PREFIX $ENV{WXMSW_PREFIX})
endif()
set(WXMSW_PREFIX "${WXMSW_PREFIX}" CACHE PATH "install prefix of the static wxMSW build")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES WXMSW_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${TOOLCHAIN_PREFIX} ${WXMSW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)  # host tools: msgfmt, python3, wine
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(WXMSW_PREFIX)  # FindwxWidgets asks wx-config when cross-compiling
  set(wxWidgets_CONFIG_EXECUTABLE ${WXMSW_PREFIX}/bin/wx-config CACHE FILEPATH "")
  set(wxWidgets_CONFIG_OPTIONS --prefix=${WXMSW_PREFIX} --static=yes CACHE STRING "")
endif()

# One .exe each, needing no DLL beyond Windows' own.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")

find_program(WINE_EXECUTABLE NAMES wine wine64 PATHS /usr/bin /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(WINE_EXECUTABLE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE_EXECUTABLE})
endif()
