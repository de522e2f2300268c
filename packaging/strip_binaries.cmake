# Run by CPack on the staged files, before it makes the packages: strips each
# edition's executable and its download helper as Debian's own package tools
# do, the symbols and the compiler's notes alike (a plain strip leaves the
# .comment section).
set(staged "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*${CPACK_PACKAGING_INSTALL_PREFIX}")
file(GLOB executables LIST_DIRECTORIES false
     "${staged}/${CPACK_RSS_BINDIR}/*" "${staged}/${CPACK_RSS_LIBEXECDIR}/*/*")
if(NOT executables)
    message(FATAL_ERROR "no executables staged under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(executable IN LISTS executables)
    execute_process(COMMAND ${CPACK_RSS_STRIP} --remove-section=.comment --remove-section=.note
                            ${executable}
                    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
