# Shared build helpers: one place for warnings and for registering tests.

function(orv_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
endfunction()

# One precompiled Qt header for every library and test program. Each gch is some 300 MB, so one
# per target filled the disk of a CI machine. It is made with Qt Core's definitions only: GCC
# takes a precompiled header whose macros are a subset of the compile's, never the other way.
# Qt Test stays out of it, as its headers test the folder macros each test folder defines.
function(orv_add_shared_pch)
  add_library(orv_pch STATIC ${PROJECT_SOURCE_DIR}/cmake/pch_anchor.cpp)
  target_link_libraries(orv_pch PRIVATE Qt6::Core)
  target_include_directories(orv_pch SYSTEM PRIVATE
    $<TARGET_PROPERTY:Qt6::Widgets,INTERFACE_INCLUDE_DIRECTORIES>)
  target_precompile_headers(orv_pch PRIVATE <QtCore> <QtGui> <QtWidgets>)
endfunction()

# orv_add_test(<name> SOURCES <files...> LIBS <targets...>)
# Builds one Qt Test program and registers it with CTest on the offscreen platform, with a home
# folder of its own.
function(orv_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  orv_set_warnings(${name})
  target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
  target_precompile_headers(${name} REUSE_FROM orv_pch)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # A home of its own: programs running at once must not share settings, history or caches
  # through the user's home.
  set(home ${CMAKE_BINARY_DIR}/test-home/${name})
  file(MAKE_DIRECTORY ${home})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ORV_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data;HOME=${home}")
endfunction()

# orv_add_library(<name> LAYER <layer> [LIBS <targets...>] [PRIVATE_LIBS <targets...>])
# One static library from every .cpp/.h of the calling folder; the folder's parent (src/ or
# platform/) is the include root, so headers are included as "app/Framework.h". The layer, one of
# platform app engine view widgets net feature doctab mainwindow program, says what the library may
# use: only lower layers, and no feature another (scripts/check-layers.py reads it from here).
function(orv_add_library name)
  cmake_parse_arguments(ARG "" "LAYER" "LIBS;PRIVATE_LIBS" ${ARGN})
  set(layers platform app engine view widgets net feature doctab mainwindow program)
  if(NOT ARG_LAYER IN_LIST layers)
    message(FATAL_ERROR "orv_add_library(${name}): LAYER must be one of ${layers}, not '${ARG_LAYER}'")
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} STATIC ${sources})
  get_filename_component(root ${CMAKE_CURRENT_SOURCE_DIR} DIRECTORY)
  target_include_directories(${name} PUBLIC ${root})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  set_target_properties(${name} PROPERTIES ORV_LAYER ${ARG_LAYER})
  orv_set_warnings(${name})
  # Qt's headers are most of each file's compile time, the moc output's included.
  target_precompile_headers(${name} REUSE_FROM orv_pch)
endfunction()

# orv_add_tests_in_folder(LIBS <targets...>)
# Every tst_*.cpp of the calling folder becomes one test program.
function(orv_add_tests_in_folder)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
  foreach(test ${tests})
    get_filename_component(name ${test} NAME_WE)
    orv_add_test(${name} SOURCES ${test} LIBS ${ARG_LIBS})
  endforeach()
endfunction()
