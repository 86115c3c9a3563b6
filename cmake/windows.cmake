# SPDX-License-Identifier: MIT
# The Windows build (the `windows` preset: mingw-w64 with cmake/windows-toolchain.cmake). One
# console program, the launcher, which runs the reader nested from the stub form of
# zembrot7.dat; the issue's files come from a native build's tools (cmake/native_issue.cmake).
# Everything is linked statically, so that the programs need no DLL beside them.
include(${CMAKE_CURRENT_LIST_DIR}/native_issue.cmake)

add_link_options(-static)
set(ZLIB_USE_STATIC_LIBS ON)
# The libraries of the prefix are static too; SDL's own main() is not used: the programs keep
# theirs (console programs, as on Linux) and tell SDL so.
find_package(SDL2 CONFIG REQUIRED)
add_library(PkgConfig::SDL2 INTERFACE IMPORTED)
target_link_libraries(PkgConfig::SDL2 INTERFACE SDL2::SDL2-static)
target_compile_definitions(PkgConfig::SDL2 INTERFACE SDL_MAIN_HANDLED)

# Tests and programs run under wine through this script (its own wine prefix under build/).
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh)
