# Installs the build tree BUILD_DIR under a scratch PREFIX and checks that every program lands in
# bin and its man page in share/man/man1, and nothing else is installed.
#   cmake -DBUILD_DIR=... -DPREFIX=... -P check_install.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
set(expected "")
foreach(program codetable cosecdemo keytable mathdemo recode)
  list(APPEND expected bin/${program} share/man/man1/${program}.1)
  file(READ ${PREFIX}/bin/${program} magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "7f454c46")
    message(FATAL_ERROR "bin/${program} is not a program")
  endif()
endforeach()
file(GLOB_RECURSE installed RELATIVE ${PREFIX} ${PREFIX}/*)
list(SORT installed)
list(SORT expected)
file(REMOVE_RECURSE ${PREFIX})
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "installed: ${installed}\nexpected: ${expected}")
endif()
