# The desktop entry's Exec argument for install prefixes of every kind, and
# (with desktop-file-validate at hand) the entry written with the worst of
# them is valid.
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -P desktop_entry_test.cmake
include(${SOURCE_DIR}/cmake/desktop_entry.cmake)

set(failures 0)
# Each pair: the program's path, then its Exec argument as written in the file.
set(cases
  "/usr/bin/vgashow" "/usr/bin/vgashow"
  "/opt/vgashow-1.0/bin/vgashow" "/opt/vgashow-1.0/bin/vgashow"
  "/opt/my show/bin/vgashow" "\"/opt/my show/bin/vgashow\""
  "/opt/v (1)/bin/vgashow" "\"/opt/v (1)/bin/vgashow\""
  "/opt/a\$b/bin/vgashow" "\"/opt/a\\\\\$b/bin/vgashow\""
  "/opt/a\"b/bin/vgashow" "\"/opt/a\\\\\"b/bin/vgashow\""
  "/opt/a`b/bin/vgashow" "\"/opt/a\\\\`b/bin/vgashow\""
  "/opt/a\\b/bin/vgashow" "\"/opt/a\\\\\\\\b/bin/vgashow\""
  "/opt/100%/bin/vgashow" "/opt/100%%/bin/vgashow"
  "/opt/it's/bin/vgashow" "\"/opt/it's/bin/vgashow\"")
list(LENGTH cases count)
math(EXPR last "${count} - 1")
foreach(index RANGE 0 ${last} 2)
  math(EXPR expected_index "${index} + 1")
  list(GET cases ${index} path)
  list(GET cases ${expected_index} expected)
  VgashowExecArgument(argument "${path}")
  if(NOT argument STREQUAL expected)
    message(SEND_ERROR "Exec for ${path}: ${argument}, not ${expected}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
if(DESKTOP_FILE_VALIDATE)
  VgashowExecArgument(VGASHOW_EXEC "/opt/a \$b \"c\" (d)/bin/vgashow")
  configure_file(${SOURCE_DIR}/dist/vgashow.desktop.in ${WORK_DIR}/org.vgashow.vgashow.desktop @ONLY)
  execute_process(COMMAND ${DESKTOP_FILE_VALIDATE} ${WORK_DIR}/org.vgashow.vgashow.desktop
    RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said)
  if(NOT status EQUAL 0)
    message(SEND_ERROR "the desktop entry for a prefix with reserved characters is not valid: ${said}")
  endif()
endif()
