# The browser build, with Debian's emscripten (the `web` preset). The page's program is built
# here; the issue's files (the reader's built-in assets, zembrot7.dat, zemb.mod, the text
# edition, the icons) come from the tools of a native build, which ./zembrot.sh web makes first.
set(ZEMBROT_NATIVE_TOOLS zmag zart)
include(${CMAKE_CURRENT_LIST_DIR}/native_issue.cmake)

# DOS function 4Ch ends a program with a C++ exception, which emscripten handles in JavaScript.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)
