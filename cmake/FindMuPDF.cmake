# MuPDF 1.21 as Debian ships it: static libmupdf.a and libmupdf-third.a plus the
# system libraries it was built against. Only the engine layer links it.
find_path(MUPDF_INCLUDE_DIR mupdf/fitz.h REQUIRED)
find_library(MUPDF_LIB NAMES libmupdf.a mupdf REQUIRED)
find_library(MUPDF_THIRD_LIB NAMES libmupdf-third.a mupdf-third REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(MUPDF_DEPS REQUIRED IMPORTED_TARGET freetype2 harfbuzz libopenjp2 libjpeg zlib)
find_library(MUJS_LIB mujs REQUIRED)
find_library(GUMBO_LIB gumbo REQUIRED)
find_library(JBIG2_LIB jbig2dec REQUIRED)

add_library(orv_mupdf INTERFACE)
target_include_directories(orv_mupdf SYSTEM INTERFACE ${MUPDF_INCLUDE_DIR})
target_link_libraries(orv_mupdf INTERFACE ${MUPDF_LIB} ${MUPDF_THIRD_LIB} ${MUJS_LIB} ${GUMBO_LIB}
  ${JBIG2_LIB} PkgConfig::MUPDF_DEPS m)
