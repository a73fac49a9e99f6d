# Run by CPack once each package's files are staged (CPACK_PRE_BUILD_SCRIPTS):
# writes the Debian changelog that a package built outside the Debian
# archive carries, usr/share/doc/<package>/changelog.gz: one entry for the
# version being packaged, dated by the commit it was built from
# (TARVO_PACKAGE_DATE, as `date -R` gives it; now when unset).
file(GLOB docs LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/usr/share/doc/*"
  "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/share/doc/*")
if(NOT docs)
  message(FATAL_ERROR "no usr/share/doc/<package> folder staged below ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
set(date "${TARVO_PACKAGE_DATE}")
if(NOT date)
  execute_process(COMMAND date -R OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endif()
foreach(doc IN LISTS docs)
  get_filename_component(package ${doc} NAME)
  string(CONCAT text "${package} (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium\n\n"
    "  * Built from ${TARVO_PACKAGE_COMMIT}.\n\n"
    " -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${date}\n")
  file(WRITE ${doc}/changelog "${text}")
  # -n: no name or time in the header, so the same tree gives the same file.
  execute_process(COMMAND gzip -9nf ${doc}/changelog COMMAND_ERROR_IS_FATAL ANY)
endforeach()
