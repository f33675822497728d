# Precompiled headers: the standard, Qt and test framework headers nearly
# every file includes are parsed once per build instead of once per file.
#
# A precompiled header is only valid for compiles with the same macros and
# code generation flags, so there is one per flavour of flags our Qt targets
# have: Qt Gui (gui), Qt Widgets (widgets) and the test programs (test:
# widgets, QtTest and GoogleTest). Each flavour's header is compiled once, by
# a small object library of its own (the test support library for the
# tests), and every target of that flavour reuses it; a target's flavour
# follows from what it links, so new targets get theirs without a line here.
#
#   mugsmith_precompile_headers()   after every target is defined
option(MUGSMITH_PCH "Precompile the common standard, Qt and test headers" ON)

set(MUGSMITH_PCH_DIR ${CMAKE_CURRENT_LIST_DIR}/pch)

# Everything <target> links that hands it compile flags: its own links and,
# through them, their public ones (a static library's private links,
# $<LINK_ONLY:...>, give none).
function(_mugsmith_compile_links target out)
  get_target_property(queue ${target} LINK_LIBRARIES)
  if(NOT queue)
    set(queue)
  endif()
  set(seen)
  while(queue)
    list(POP_FRONT queue item)
    if(item MATCHES "^\\$<LINK_ONLY:" OR item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    if(TARGET ${item})
      get_target_property(next ${item} INTERFACE_LINK_LIBRARIES)
      if(next)
        list(APPEND queue ${next})
      endif()
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(_mugsmith_pch_flavour target out)
  _mugsmith_compile_links(${target} links)
  set(flavour "")
  if(OpenMP::OpenMP_CXX IN_LIST links)
    # -fopenmp defines _OPENMP, and GCC refuses a header precompiled without
    # it: such a target compiles its headers itself.
  elseif(Qt6::Widgets IN_LIST links AND Qt6::Test IN_LIST links AND
     (GTest::gtest IN_LIST links OR GTest::GTest IN_LIST links))
    set(flavour test)
  elseif(Qt6::Test IN_LIST links OR GTest::gtest IN_LIST links OR GTest::GTest IN_LIST links)
    # A mix no flavour has: it compiles its headers itself.
  elseif(Qt6::Widgets IN_LIST links)
    set(flavour widgets)
  elseif(Qt6::Gui IN_LIST links)
    set(flavour gui)
  endif()
  # Plain C++ targets (no Qt) are few and compile their headers themselves:
  # GCC 12 warns falsely (-Warray-bounds) on std::string code inlined from a
  # precompiled <string> there.
  set(${out} ${flavour} PARENT_SCOPE)
endfunction()

function(_mugsmith_targets_in dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    _mugsmith_targets_in(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(mugsmith_precompile_headers)
  if(NOT MUGSMITH_PCH)
    return()
  endif()
  _mugsmith_targets_in(${PROJECT_SOURCE_DIR} targets)
  set(owners_made)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    if(NOT sources MATCHES "\\.(cpp|cc|cxx)(;|$)")
      continue()
    endif()
    _mugsmith_pch_flavour(${target} flavour)
    if(NOT flavour)
      continue()
    endif()
    set(owner mugsmith_pch_${flavour})
    if(flavour STREQUAL "test")
      # QtTest's macros name the test's own folders: the header is the test
      # support library's, shared by the test programs beside it.
      set(owner mugsmith_testsupport)
      get_target_property(owner_dir ${owner} SOURCE_DIR)
      get_target_property(target_dir ${target} SOURCE_DIR)
      if(target STREQUAL owner)
        continue()
      elseif(NOT target_dir STREQUAL owner_dir)
        continue()
      elseif(NOT owner IN_LIST owners_made)
        target_precompile_headers(${owner} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${MUGSMITH_PCH_DIR}/test.h>")
        list(APPEND owners_made ${owner})
      endif()
    endif()
    if(NOT owner IN_LIST owners_made)
      # The owner links what its flavour's targets link, so that its header
      # is compiled with their macros and flags.
      set(empty ${PROJECT_BINARY_DIR}/pch/${flavour}.cpp)
      file(WRITE ${empty} "")
      add_library(${owner} OBJECT ${empty})
      set_target_properties(${owner} PROPERTIES AUTOMOC OFF)
      if(flavour STREQUAL "widgets")
        target_link_libraries(${owner} PRIVATE Qt6::Widgets)
      elseif(flavour STREQUAL "gui")
        target_link_libraries(${owner} PRIVATE Qt6::Gui)
      endif()
      target_precompile_headers(${owner} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${MUGSMITH_PCH_DIR}/${flavour}.h>")
      list(APPEND owners_made ${owner})
    endif()
    target_precompile_headers(${target} REUSE_FROM ${owner})
  endforeach()
endfunction()
