# One static library per subsystem folder, mugsmith_<name>: every source file
# of the calling folder and its subfolders (new files are picked up at the
# next build) less EXCLUDE, compiled with our warnings, with src/ as the
# include root and LINKS linked publicly. A folder without sources gives an
# interface library, so that links to it hold while it is being built up.
#
#   mugsmith_add_subsystem(<name> [LINKS <target>...] [EXCLUDE <file>...])
function(mugsmith_add_subsystem name)
  cmake_parse_arguments(ARG "" "" "LINKS;EXCLUDE" ${ARGN})
  set(target mugsmith_${name})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  foreach(file ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${file})
  endforeach()
  if(NOT sources)
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    return()
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ARG_LINKS})
  target_compile_options(${target} PRIVATE ${MUGSMITH_WARNINGS})
endfunction()
