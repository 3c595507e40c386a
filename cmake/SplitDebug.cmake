# Run at install time (install(CODE)), after the programs and libraries are in place: each one's
# symbols and debug information go to <prefix>/lib/debug/.build-id/xx/rest.debug, where gdb and
# debuginfod-style tools look by build id (Debian's -dbgsym layout), and the installed file is
# stripped and keeps a link to its debug file.
#
# In: ORV_SPLIT_FILES (paths below the prefix), ORV_OBJCOPY, ORV_STRIP, ORV_READELF.
function(orv_split_debug_file file debug_root)
  execute_process(COMMAND ${ORV_READELF} --notes "${file}" OUTPUT_VARIABLE notes RESULT_VARIABLE failed)
  if(failed OR NOT notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
    message(FATAL_ERROR "no build id in ${file}")
  endif()
  set(debug "${debug_root}/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug")
  get_filename_component(folder "${debug}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  execute_process(COMMAND ${ORV_OBJCOPY} --only-keep-debug "${file}" "${debug}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot keep the debug information of ${file}")
  endif()
  file(CHMOD "${debug}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  execute_process(COMMAND ${ORV_STRIP} --strip-unneeded --remove-section=.comment --remove-section=.note
                          "${file}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot strip ${file}")
  endif()
  execute_process(COMMAND ${ORV_OBJCOPY} --add-gnu-debuglink=${debug} "${file}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot link ${file} to ${debug}")
  endif()
  message(STATUS "Stripped: ${file} (debug information in ${debug})")
  # In install_manifest.txt too, so that removing what was installed removes it.
  set(listed "${debug}")
  if(DEFINED ENV{DESTDIR} AND NOT "$ENV{DESTDIR}" STREQUAL "")
    string(REPLACE "$ENV{DESTDIR}" "" listed "${debug}")
  endif()
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${listed}")
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()

set(prefix "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
foreach(relative IN LISTS ORV_SPLIT_FILES)
  orv_split_debug_file("${prefix}/${relative}" "${prefix}/lib/debug")
endforeach()
