# The names of the show's four data files, read from their one definition in
# data/file_names.h (the lines `inline constexpr std::string_view
# k...FileName = "name";`), in that order, into the list `out`.
function(VgashowDataFileNames out)
  set(header ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../data/file_names.h)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
  file(STRINGS ${header} lines REGEX "^inline constexpr std::string_view k[A-Za-z]+FileName = \"")
  set(names)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" name "${line}")
    list(APPEND names ${name})
  endforeach()
  list(LENGTH names count)
  if(NOT count EQUAL 4)
    message(FATAL_ERROR "data/file_names.h names ${count} data files, not 4")
  endif()
  set(${out} ${names} PARENT_SCOPE)
endfunction()
