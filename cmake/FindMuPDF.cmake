# MuPDF 1.21 as Debian ships it: static libmupdf.a and libmupdf-third.a plus the
# system libraries it was built against. They are relinked whole into one shared library: its
# built-in fonts are some 40 MB, which each of a hundred test programs carried before.
find_path(MUPDF_INCLUDE_DIR mupdf/fitz.h REQUIRED)
find_library(MUPDF_LIB NAMES libmupdf.a mupdf REQUIRED)
find_library(MUPDF_THIRD_LIB NAMES libmupdf-third.a mupdf-third REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(MUPDF_DEPS REQUIRED IMPORTED_TARGET freetype2 harfbuzz libopenjp2 libjpeg zlib)
find_library(MUJS_LIB mujs REQUIRED)
find_library(GUMBO_LIB gumbo REQUIRED)
find_library(JBIG2_LIB jbig2dec REQUIRED)

add_library(orv_mupdf_shared SHARED ${CMAKE_CURRENT_LIST_DIR}/mupdf_anchor.c)
set_target_properties(orv_mupdf_shared PROPERTIES OUTPUT_NAME orvmupdf)
target_link_libraries(orv_mupdf_shared PRIVATE
  "$<LINK_LIBRARY:WHOLE_ARCHIVE,${MUPDF_LIB},${MUPDF_THIRD_LIB}>"
  ${MUJS_LIB} ${GUMBO_LIB} ${JBIG2_LIB} PkgConfig::MUPDF_DEPS m)
# Calls inside MuPDF bind inside the library, as they did when it was linked statically.
target_link_options(orv_mupdf_shared PRIVATE -Wl,-Bsymbolic-functions -Wl,--no-undefined)

add_library(orv_mupdf INTERFACE)
target_include_directories(orv_mupdf SYSTEM INTERFACE ${MUPDF_INCLUDE_DIR})
target_link_libraries(orv_mupdf INTERFACE orv_mupdf_shared)
