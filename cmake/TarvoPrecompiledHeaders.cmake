# Precompiled headers: the system headers that nearly every file reads (the
# standard library; Qt in the targets on Qt's widgets; GoogleTest in tests),
# compiled once and shared by every target of a kind (REUSE_FROM): those
# files then spend far less time reading headers.
#
# GCC uses a compiled header only where the macros its headers test and the
# position independence are those it was made with (else -Winvalid-pch, an
# error with -Werror); the visibility of its declarations is that of the
# target it was made for. So the targets fall into kinds: with or without
# Qt's widgets, with or without GoogleTest, with or without a library that
# defines _REENTRANT (SDL2 and libsecret, imported for the whole tree so
# that this can be seen), which the C library's headers test, exporting
# every symbol (EXPORT_ALL) or not, and compiled as a library (-fPIC) or as
# a program (-fPIE). Users of Qt compile with -fPIC, which Qt6::Core asks
# for after the program's -fPIE. clang (the fuzz preset) refuses a compiled
# header made with other macros than its own: it compiles without.
#
# GCC 12 reports a false -Warray-bounds inside the standard library's
# string code it inlines in a few files when the headers come precompiled
# (and not when it reads them): tarvo_pch_skip() names those files, which
# read the headers themselves, keeping the warning. At -O2 it inlines more
# and reports it in many more files: the bench preset compiles without
# precompiled headers (TARVO_PCH OFF).
#
# tarvo_precompiled_headers() gives every target of the tree its kind's
# header; the top-level CMakeLists.txt calls it once all targets exist.

option(TARVO_PCH "Share precompiled system headers between the targets (GCC)" ON)

set(TARVO_PCH_STD <algorithm> <atomic> <chrono> <cstdint> <cstring> <filesystem> <fstream> <functional> <map>
    <memory> <mutex> <optional> <set> <sstream> <string> <thread> <unordered_map> <vector>)
set(TARVO_PCH_QT <QApplication> <QImage> <QPainter> <QString> <QWidget>)
set(TARVO_PCH_GTEST <gtest/gtest.h> <gmock/gmock.h>)

# tarvo_pch_skip(source...): sources of the calling folder that compile
# without the precompiled header (see above), and so outside the unity
# build's batches, which take it.
function(tarvo_pch_skip)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_PRECOMPILE_HEADERS ON SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# The name of the target that holds the compiled header of a kind.
function(_tarvo_pch_host_name kind reentrant exported program out)
  set(name tarvo_pch_${kind})
  if(reentrant)
    string(APPEND name _reentrant)
  endif()
  if(exported)
    string(APPEND name _exported)
  endif()
  if(program)
    string(APPEND name _program)
  endif()
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# The object library that holds the compiled header of a kind. Its
# declarations keep the visibility they were compiled with: a library that
# exports every symbol (EXPORT_ALL) has a header of its own. The header of
# the programs' kinds is compiled with the programs' -fPIE.
function(_tarvo_pch_host kind reentrant exported program)
  _tarvo_pch_host_name(${kind} ${reentrant} ${exported} ${program} name)
  if(TARGET ${name})
    return()
  endif()
  set(source ${CMAKE_BINARY_DIR}/pch/${name}.cpp)
  file(WRITE ${source} "// The host of a precompiled header.\n")
  add_library(${name} OBJECT EXCLUDE_FROM_ALL ${source})
  # The flags of the users (-Wpedantic takes a predefined macro away).
  tarvo_warnings(${name})
  set(headers ${TARVO_PCH_STD})
  if(kind MATCHES "qt")
    target_link_libraries(${name} PRIVATE Qt6::Widgets)
    list(APPEND headers ${TARVO_PCH_QT})
  endif()
  if(kind MATCHES "gtest")
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock)
    list(APPEND headers ${TARVO_PCH_GTEST})
  endif()
  if(reentrant)
    target_compile_definitions(${name} PRIVATE _REENTRANT)
  endif()
  if(exported)
    set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET default VISIBILITY_INLINES_HIDDEN OFF)
  endif()
  if(program)
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${name} PRIVATE -fPIE)
  endif()
  target_precompile_headers(${name} PRIVATE ${headers})
endfunction()

# The targets a target compiles with: itself, what it links and, through
# them, their public and interface links (not those they only link). Those
# imported in another folder are named but not followed.
function(_tarvo_compile_closure target out)
  set(seen "")
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo t)
    if(NOT TARGET ${t})
      # A library, or a target imported in another folder: known by name.
      if(NOT t IN_LIST seen)
        list(APPEND seen ${t})
      endif()
      continue()
    endif()
    get_target_property(aliased ${t} ALIASED_TARGET)
    if(aliased)
      set(t ${aliased})
    endif()
    if(t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(links ${t} INTERFACE_LINK_LIBRARIES)
    if(NOT links)
      set(links "")
    endif()
    if(t STREQUAL target)
      get_target_property(own ${t} LINK_LIBRARIES)
      if(own)
        list(APPEND links ${own})
      endif()
    endif()
    foreach(link ${links})
      if(NOT link MATCHES "[$<>]")  # link-only entries and conditions do not compile with it
        list(APPEND todo ${link})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# A folder and every folder below it (the unity build's list uses it too).
function(_tarvo_folders_below dir out)
  set(folders ${dir})
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    _tarvo_folders_below(${sub} below)
    list(APPEND folders ${below})
  endforeach()
  set(${out} ${folders} PARENT_SCOPE)
endfunction()

# Every target of a folder and of the folders below it.
function(_tarvo_targets_below dir out)
  _tarvo_folders_below(${dir} folders)
  set(targets "")
  foreach(folder ${folders})
    get_property(own DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND targets ${own})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(tarvo_precompiled_headers)
  if(NOT TARVO_PCH OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  find_package(Qt6 REQUIRED COMPONENTS Widgets)  # for the hosts of the Qt kinds
  _tarvo_targets_below(${CMAKE_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|MODULE_LIBRARY)$"
       OR target MATCHES "^tarvo_pch_")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    if(NOT sources MATCHES "\\.cpp")
      continue()  # made of other targets' objects
    endif()
    get_target_property(pic ${target} POSITION_INDEPENDENT_CODE)
    if(NOT pic)
      continue()
    endif()
    _tarvo_compile_closure(${target} closure)
    set(qt OFF)
    set(gtest OFF)
    set(reentrant OFF)
    set(program OFF)
    if(type STREQUAL "EXECUTABLE")
      set(program ON)
    endif()
    foreach(t ${closure})
      if(t STREQUAL "Qt6::Widgets")
        set(qt ON)
      elseif(t STREQUAL "GTest::gtest")
        set(gtest ON)
      endif()
      if(NOT TARGET ${t})
        continue()
      endif()
      foreach(property INTERFACE_COMPILE_DEFINITIONS INTERFACE_COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_OPTIONS)
        get_target_property(flags ${t} ${property})
        if(flags MATCHES "_REENTRANT|-pthread")
          set(reentrant ON)
        endif()
      endforeach()
      get_target_property(flags ${t} INTERFACE_COMPILE_OPTIONS)
      if(flags MATCHES "-fPIC")
        set(program OFF)  # comes after the program's -fPIE, which it undoes
      endif()
    endforeach()
    if(qt)
      set(kind qt)
    else()
      set(kind std)
    endif()
    if(gtest)
      string(APPEND kind _gtest)
    endif()
    get_target_property(visibility ${target} CXX_VISIBILITY_PRESET)
    get_target_property(inlines ${target} VISIBILITY_INLINES_HIDDEN)
    if(visibility STREQUAL "hidden" AND inlines)
      set(exported OFF)
    elseif(visibility STREQUAL "default" AND NOT inlines)
      set(exported ON)
    else()
      continue()
    endif()
    _tarvo_pch_host(${kind} ${reentrant} ${exported} ${program})
    _tarvo_pch_host_name(${kind} ${reentrant} ${exported} ${program} host)
    target_precompile_headers(${target} REUSE_FROM ${host})
  endforeach()
endfunction()
