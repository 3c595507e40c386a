# Packs the stickers into one zip: cmake -DRESOURCES=<resources folder> -DOUTPUT=<zip> -P PackStickers.cmake
# Entries are "stickers/..." in a fixed order with a fixed time, so the same pictures always give
# the same package (and the same checksum, which decides whether the program unpacks it again).
file(GLOB_RECURSE files RELATIVE ${RESOURCES} ${RESOURCES}/stickers/*)
list(SORT files)
get_filename_component(folder ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
file(REMOVE ${OUTPUT}.part)
file(ARCHIVE_CREATE OUTPUT ${OUTPUT}.part PATHS ${files} FORMAT zip MTIME "2024-01-01 00:00:00 UTC")
file(RENAME ${OUTPUT}.part ${OUTPUT})
