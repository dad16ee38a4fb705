# The library's layers, bottom up. Each layer folder is one static library
# of the .cpp files under it that links only the layer below it, and so
# reaches the headers of the layers below it and of no layer above.
set(VGASHOW_LAYER_ORDER platform data music screen pictures effects formats show content render host)

# The layers from platform up to `last`, in order, into `out`.
function(VgashowLayersUpTo last out)
  list(FIND VGASHOW_LAYER_ORDER ${last} at)
  if(at LESS 0)
    message(FATAL_ERROR "no layer ${last}")
  endif()
  math(EXPR length "${at} + 1")
  list(SUBLIST VGASHOW_LAYER_ORDER 0 ${length} layers)
  set(${out} ${layers} PARENT_SCOPE)
endfunction()

# The include root of one folder: a folder of the build that holds only a
# link to it. Everything includes "folder/file.h"; with the source tree
# itself on no include path, "folder/" resolves only for the folder and for
# whatever links it, so an include that points up the layers fails to build.
function(VgashowIncludeRoot folder out)
  get_filename_component(source_root ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/.. ABSOLUTE)
  set(root ${CMAKE_BINARY_DIR}/include-roots/${folder})
  if(NOT IS_SYMLINK ${root}/${folder})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${source_root}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# Defines <prefix>_<layer> for each of `layers` (in the order above, from
# platform up to any layer), each linking the one before it.
function(VgashowAddLayers prefix)
  get_filename_component(source_root ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/.. ABSOLUTE)
  set(below "")
  foreach(layer IN LISTS ARGN)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${source_root}/${layer}/*.cpp)
    add_library(${prefix}_${layer} STATIC ${sources})
    VgashowIncludeRoot(${layer} root)
    target_include_directories(${prefix}_${layer} PUBLIC ${root})
    if(below)
      target_link_libraries(${prefix}_${layer} PUBLIC ${below})
    endif()
    set(below ${prefix}_${layer})
  endforeach()
endfunction()
