# Installs a build tree under a scratch PREFIX and checks that every program lands in bin and
# its man page in share/man/man1, each named with PROGRAM_PREFIX in front, and nothing else is
# installed; a page installed with a prefix names the installed command in its title, NAME and
# SYNOPSIS.
#   cmake -DBUILD_DIR=... -DPREFIX=... -P check_install.cmake
# With SOURCE_DIR, BUILD_DIR is first configured from it without the tests and with
# -DSUITE_PROGRAM_PREFIX=PROGRAM_PREFIX, and built.
if(DEFINED SOURCE_DIR)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BUILD_DIR}
                          -DCMAKE_BUILD_TYPE=Release -DSUITE_TESTS=OFF
                          -DSUITE_PROGRAM_PREFIX=${PROGRAM_PREFIX}
                  RESULT_VARIABLE result OUTPUT_QUIET)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "configuring with the prefix failed: ${result}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} -j 2
                  RESULT_VARIABLE result OUTPUT_QUIET)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "building with the prefix failed: ${result}")
  endif()
endif()
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
set(expected "")
foreach(program codetable cosecdemo keytable mathdemo recode)
  set(installed ${PROGRAM_PREFIX}${program})
  list(APPEND expected bin/${installed} share/man/man1/${installed}.1)
  file(READ ${PREFIX}/bin/${installed} magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "7f454c46")
    message(FATAL_ERROR "bin/${installed} is not a program")
  endif()
  file(READ ${PREFIX}/share/man/man1/${installed}.1 page)
  string(TOUPPER ${installed} title)
  foreach(part ".TH ${title} 1 " ".SH NAME\n${installed} \\- " ".SH SYNOPSIS\n.B ${installed}\n")
    string(FIND "${page}" "${part}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "share/man/man1/${installed}.1 lacks '${part}'")
    endif()
  endforeach()
endforeach()
file(GLOB_RECURSE installed RELATIVE ${PREFIX} ${PREFIX}/*)
list(SORT installed)
list(SORT expected)
file(REMOVE_RECURSE ${PREFIX})
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "installed: ${installed}\nexpected: ${expected}")
endif()
