# Shared build helpers: one place for warnings and for registering tests.

function(orv_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
endfunction()

# orv_add_test(<name> SOURCES <files...> LIBS <targets...>)
# Builds one Qt Test program and registers it with CTest on the offscreen platform.
function(orv_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  orv_set_warnings(${name})
  target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
  # Qt Test bakes the folder into its headers, so each test folder shares one PCH of its own; it
  # takes the first test's libraries so that their compile definitions match.
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(pch orv_test_pch_${folder})
  if(NOT TARGET ${pch})
    add_library(${pch} STATIC ${PROJECT_SOURCE_DIR}/tests/pch_anchor.cpp)
    target_link_libraries(${pch} PUBLIC Qt6::Core Qt6::Gui Qt6::Test ${ARG_LIBS})
    target_precompile_headers(${pch} PUBLIC <QtCore> <QtGui> <QtTest>)
  endif()
  target_precompile_headers(${name} REUSE_FROM ${pch})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ORV_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data")
endfunction()

# orv_add_library(<name> [LIBS <targets...>] [PRIVATE_LIBS <targets...>])
# One static library from every .cpp/.h of the calling folder; the folder's parent (src/ or
# platform/) is the include root, so headers are included as "app/Framework.h".
function(orv_add_library name)
  cmake_parse_arguments(ARG "" "" "LIBS;PRIVATE_LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} STATIC ${sources})
  get_filename_component(root ${CMAKE_CURRENT_SOURCE_DIR} DIRECTORY)
  target_include_directories(${name} PUBLIC ${root})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  orv_set_warnings(${name})
  # Qt's headers are most of each file's compile time, the moc output's included.
  target_precompile_headers(${name} PRIVATE <QtCore> <QtGui> <QtWidgets>)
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
