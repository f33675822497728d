# One static library per folder, mugsmith_<name>: every source file of the
# calling folder and its subfolders (new files are picked up at the next
# build) less EXCLUDE, compiled with our warnings, LINKS linked publicly and
# PRIVATE_LINKS privately. The folder's parent is its include root: a
# library under src/core/ sees src/core/ alone, so headless code cannot
# include a widget library's header; one under src/ui/ sees src/ui/ and,
# through the libraries it links, src/core/. NO_AUTOMOC for code without
# Qt objects. A folder without sources gives an interface library.
#
#   mugsmith_add_subsystem(<name> [NO_AUTOMOC] [LINKS <target>...]
#                          [PRIVATE_LINKS <target>...] [EXCLUDE <file>...])
function(mugsmith_add_subsystem name)
  cmake_parse_arguments(ARG "NO_AUTOMOC" "" "LINKS;PRIVATE_LINKS;EXCLUDE" ${ARGN})
  set(target mugsmith_${name})
  get_filename_component(root ${CMAKE_CURRENT_SOURCE_DIR} DIRECTORY)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  foreach(file ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${file})
  endforeach()
  if(NOT sources)
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${root})
    return()
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${root})
  target_link_libraries(${target} PUBLIC ${ARG_LINKS})
  if(ARG_PRIVATE_LINKS)
    target_link_libraries(${target} PRIVATE ${ARG_PRIVATE_LINKS})
  endif()
  if(ARG_NO_AUTOMOC)
    set_target_properties(${target} PROPERTIES AUTOMOC OFF)
  endif()
  target_compile_options(${target} PRIVATE ${MUGSMITH_WARNINGS})
endfunction()
