# The include directories that keep the layers apart.
#
# Sources name a library's headers from the top of the tree
# ("valtor/physics/source.h"), but the top of the tree is nobody's include
# directory. Each library has a folder of its own in the build tree,
# include/<library>/, that holds only a link to the library's source folder
# under its path from the top ("include/valtor_physics/valtor/physics" links to
# valtor/physics/), and exports that folder as its public include directory.
# A target therefore finds the headers of the libraries it links, directly or
# through their public links, and no others: an include of a library it does
# not link is a compile error.
#
# A library whose folder holds another library's folder (valtor/ holds
# valtor/physics/) shows that library's headers too; it must link it
# publicly, which plume_library_headers checks.

get_filename_component(PLUME_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set(PLUME_INCLUDE_ROOT ${CMAKE_BINARY_DIR}/include)

# plume_library_headers(<target>): the headers of the current source folder
# become <target>'s public headers.
function(plume_library_headers target)
  file(RELATIVE_PATH folder ${PLUME_SOURCE_ROOT} ${CMAKE_CURRENT_SOURCE_DIR})
  set(include_dir ${PLUME_INCLUDE_ROOT}/${target})
  set(link ${include_dir}/${folder})
  get_filename_component(parent ${link} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${link} SYMBOLIC)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${include_dir})
  else()
    target_include_directories(${target} PUBLIC ${include_dir})
  endif()
  set_property(GLOBAL APPEND PROPERTY PLUME_HEADER_FOLDERS "${target}=${folder}")
endfunction()

# Called once every library exists: a library whose folder holds another's
# must link that one publicly, or its users would see headers of a library
# they do not link.
function(plume_check_nested_headers)
  get_property(entries GLOBAL PROPERTY PLUME_HEADER_FOLDERS)
  foreach(outer IN LISTS entries)
    string(REPLACE "=" ";" outer ${outer})
    list(GET outer 0 outer_target)
    list(GET outer 1 outer_folder)
    foreach(inner IN LISTS entries)
      string(REPLACE "=" ";" inner ${inner})
      list(GET inner 0 inner_target)
      list(GET inner 1 inner_folder)
      string(FIND "${inner_folder}" "${outer_folder}/" at)
      if(at EQUAL 0)
        get_target_property(public ${outer_target} INTERFACE_LINK_LIBRARIES)
        if(NOT inner_target IN_LIST public)
          message(FATAL_ERROR "${outer_target} shows the headers of ${inner_target} (${inner_folder}/) "
                              "and must link it publicly")
        endif()
      endif()
    endforeach()
  endforeach()
endfunction()
