# Named numbers of the resource files: text IDs and skin image numbers as
# constants of headers that cmake/resource_names.py writes into the build
# tree ("textids/Client.h" gives textids::client::kDeviceName,
# "skinids/Client.h" skinids::client::kFrameIcon). Code uses the names
# instead of bare numbers; a name the file does not give fails to compile.
#
# tarvo_resource_names(<target> texts|skins <program> <file>) makes an
# interface library <target> that gives its users the header
# <textids|skinids>/<Program>.h, written again when <file> changes.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(TARVO_RESOURCE_NAMES_DIR ${CMAKE_BINARY_DIR}/resourcenames)

function(tarvo_resource_names target kind program file)
  string(REGEX REPLACE "s$" "ids" root ${kind})
  string(SUBSTRING ${program} 0 1 first)
  string(TOUPPER ${first} first)
  string(SUBSTRING ${program} 1 -1 rest)
  set(out ${TARVO_RESOURCE_NAMES_DIR}/${root}/${first}${rest}.h)
  set(script ${PROJECT_SOURCE_DIR}/cmake/resource_names.py)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TARVO_RESOURCE_NAMES_DIR}/${root}
    COMMAND Python3::Interpreter ${script} ${kind} ${root}::${program} ${out} ${file}
    DEPENDS ${script} ${file}
    COMMENT "Naming the numbers of ${file}" VERBATIM)
  add_library(${target} INTERFACE ${out})
  target_include_directories(${target} INTERFACE ${TARVO_RESOURCE_NAMES_DIR})
endfunction()

set(_res ${PROJECT_SOURCE_DIR}/resources)
foreach(program common client relayhub fwpush vaulthost clockset rewind3)
  tarvo_resource_names(tarvo_${program}_texts texts ${program} ${_res}/${program}/lang/1033.lang)
endforeach()
foreach(program client rewind3)
  tarvo_resource_names(tarvo_${program}_skins skins ${program} ${_res}/${program}/skin/skin.ini)
endforeach()
unset(_res)
