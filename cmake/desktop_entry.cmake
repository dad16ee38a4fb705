# Run at install time (install(CODE)), when the prefix is known for certain:
# `cmake --install --prefix DIR` changes it after configuring. Writes the
# desktop entry with the installed program's full path in Exec, so that it
# starts at any prefix, on the PATH or not, and installs it. The program
# finds its data by itself; no working folder is set.
#   VGASHOW_DESKTOP_TEMPLATE  dist/vgashow.desktop.in
#   VGASHOW_DESKTOP_FILE      where to write it in the build folder
#   VGASHOW_BINDIR            the install's bin folder, relative to the prefix or absolute
#   VGASHOW_APPLICATIONS_DIR  the folder of desktop entries, the same way

function(VgashowInstalledPath out relative)
  if(IS_ABSOLUTE "${relative}")
    set(${out} "${relative}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${relative}" PARENT_SCOPE)
  endif()
endfunction()

# The program as one argument of an Exec line: quoted when it holds a
# reserved character, with ", `, $ and \ escaped inside the quotes; then
# the desktop file's own escapes of a string value (\ and %).
function(VgashowExecArgument out path)
  set(argument "${path}")
  if(argument MATCHES "[] \t\n\"'\\\\><~|&;$*?#()`[]")
    string(REPLACE "\\" "\\\\" argument "${argument}")
    string(REPLACE "\"" "\\\"" argument "${argument}")
    string(REPLACE "`" "\\`" argument "${argument}")
    string(REPLACE "$" "\\$" argument "${argument}")
    set(argument "\"${argument}\"")
  endif()
  string(REPLACE "\\" "\\\\" argument "${argument}")
  string(REPLACE "%" "%%" argument "${argument}")
  set(${out} "${argument}" PARENT_SCOPE)
endfunction()

# Included without a template (tests/dist/desktop_entry_test.cmake), it
# only defines the functions.
if(NOT DEFINED VGASHOW_DESKTOP_TEMPLATE)
  return()
endif()
VgashowInstalledPath(bindir "${VGASHOW_BINDIR}")
VgashowInstalledPath(applications "${VGASHOW_APPLICATIONS_DIR}")
VgashowExecArgument(VGASHOW_EXEC "${bindir}/vgashow")
configure_file("${VGASHOW_DESKTOP_TEMPLATE}" "${VGASHOW_DESKTOP_FILE}" @ONLY)
file(INSTALL DESTINATION "${applications}" TYPE FILE FILES "${VGASHOW_DESKTOP_FILE}")
