# The installed suite: `cmake --install` lays it out as Linux programs are,
# under any prefix (/usr, /usr/local or a folder of its own):
#   bin/              the programs (the executables marked by tarvo_program)
#   lib/tarvo/        the suite's shared libraries, private to its programs,
#                     which find them through their RUNPATH
#   share/tarvo/      each program's run-time resources (texts, skins,
#                     pictures), found relative to the program's folder
#                     (platform/paths)
# Tests, benchmarks, fuzz targets, generators and simulators are not
# installed. packaging/ adds the desktop entries, icons, units and docs.

set(TARVO_INSTALL_COMPONENT tarvo)
set(TARVO_INSTALL_LIBDIR lib/tarvo)

# Appends to `out` every shared library target that `target` links, however
# deeply (through static libraries and object libraries too).
function(tarvo_linked_shared_libraries target out)
  set(found ${${out}})
  set(pending ${target})
  set(seen "")
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    set(links "")
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(value ${current} ${property})
      if(value)
        # A static library's private links reach its users as $<LINK_ONLY:name>.
        string(REGEX REPLACE "\\$<LINK_ONLY:([^>]+)>" "\\1" value "${value}")
        list(APPEND links ${value})
      endif()
    endforeach()
    foreach(link IN LISTS links)
      if(NOT TARGET ${link})
        continue()
      endif()
      get_target_property(aliased ${link} ALIASED_TARGET)
      if(aliased)
        set(link ${aliased})
      endif()
      get_target_property(imported ${link} IMPORTED)
      if(imported)
        continue()
      endif()
      get_target_property(type ${link} TYPE)
      if(type STREQUAL "SHARED_LIBRARY" AND NOT link IN_LIST found)
        list(APPEND found ${link})
      endif()
      list(APPEND pending ${link})
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The programs of the directory tree below `dir`.
function(tarvo_programs_below dir out)
  set(programs ${${out}})
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(program ${target} TARVO_PROGRAM)
    if(program)
      list(APPEND programs ${target})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    tarvo_programs_below(${subdir} programs)
  endforeach()
  set(${out} ${programs} PARENT_SCOPE)
endfunction()

# Install rules for every program, the shared libraries they link and the
# resources they read at run time. Called once every folder has defined its
# targets.
function(tarvo_install_suite)
  set(programs "")
  tarvo_programs_below(${PROJECT_SOURCE_DIR} programs)
  set(libraries "")
  foreach(program IN LISTS programs)
    tarvo_linked_shared_libraries(${program} libraries)
  endforeach()
  # The build tree keeps programs and libraries side by side ($ORIGIN); the
  # installed ones look in the private folder beside bin/.
  set_target_properties(${programs} PROPERTIES INSTALL_RPATH "$ORIGIN/../${TARVO_INSTALL_LIBDIR}")
  set_target_properties(${libraries} PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS ${programs} RUNTIME DESTINATION bin COMPONENT ${TARVO_INSTALL_COMPONENT})
  install(TARGETS ${libraries} LIBRARY DESTINATION ${TARVO_INSTALL_LIBDIR} COMPONENT ${TARVO_INSTALL_COMPONENT})

  # What the programs read from resources/<program>/ at run time: its
  # folders of texts, skins and pictures and its Soft.ico. The dialog
  # templates, resources.json (with the tool-bar pictures it names) and the
  # generators' sources are compiled in or used only by the build.
  set(resources ${PROJECT_SOURCE_DIR}/resources)
  file(GLOB_RECURSE files RELATIVE ${resources} CONFIGURE_DEPENDS ${resources}/*)
  foreach(file IN LISTS files)
    if(file MATCHES "^[^/]+/dialogs/" OR NOT (file MATCHES "^[^/]+/[^/]+/" OR file MATCHES "^[^/]+/[^/]+\\.ico$"))
      continue()
    endif()
    get_filename_component(folder ${file} DIRECTORY)
    install(FILES ${resources}/${file} DESTINATION share/tarvo/${folder} COMPONENT ${TARVO_INSTALL_COMPONENT})
  endforeach()
endfunction()
