# The show's scenes, read from their one definition in show/start_point.h
# (the lines `{{P, R}, {P, R}, "name"},` of kScenes: start, standing
# picture, name), into `out` as the JSON array of [position, name] the
# page's script takes. The page starts a scene at row 0 of its position, so
# every scene must start there.
function(VgashowSceneTable out)
  set(header ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../show/start_point.h)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
  file(STRINGS ${header} lines REGEX "^    {{[0-9]+, [0-9]+}, {[0-9]+, [0-9]+}, \"[^\"]+\"},$")
  set(scenes)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^    {{([0-9]+), ([0-9]+)}, {[0-9]+, [0-9]+}, \"([^\"]+)\"},$" "\\1;\\2;\\3"
                         fields "${line}")
    list(GET fields 0 position)
    list(GET fields 1 row)
    list(GET fields 2 name)
    if(NOT row EQUAL 0)
      message(FATAL_ERROR "show/start_point.h: the scene '${name}' starts at row ${row}, not 0")
    endif()
    list(APPEND scenes "[${position}, \"${name}\"]")
  endforeach()
  list(LENGTH scenes count)
  if(NOT count EQUAL 12)
    message(FATAL_ERROR "show/start_point.h names ${count} scenes, not 12")
  endif()
  list(JOIN scenes ", " joined)
  set(${out} "[${joined}]" PARENT_SCOPE)
endfunction()
