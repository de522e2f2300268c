# What packaging makes of each edition: its ids and the desktop entry,
# metainfo and Windows version resource. Shared by the build
# (packaging/CMakeLists.txt) and the CI checks (generate_files.cmake, run with
# cmake -P), so that what CI validates is what gets installed.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/../src/editions/editions.cmake)

# The day of the 1.00 release; AppStream requires a date on each release.
set(RSS_RELEASE_DATE "2026-12-18")

set(RSS_PACKAGING_TEMPLATES ${CMAKE_CURRENT_LIST_DIR})

# The id shared by an edition's desktop entry, metainfo and icon.
function(rss_app_id edition out_var)
    set(${out_var} "${RSS_APP_ID_PREFIX}.${edition}" PARENT_SCOPE)
endfunction()

# Writes <id>.desktop, <id>.metainfo.xml, <edition>.rc and the NSIS script
# <edition>.nsi for `edition` into
# `out_dir`. `version` has four numeric parts (1.0.0.0); users see it as
# rss_version_text makes it ("1.00").
function(rss_write_edition_files edition version home_page icon_file out_dir)
    rss_version_text(${version} RSS_VERSION_TEXT)
    string(REPLACE "." "," RSS_VERSION_COMMAS "${version}")
    # The installer's version record and the "Apps & features" entry.
    set(RSS_VERSION_DOTS "${version}")
    string(REGEX REPLACE "^([0-9]+)\\.([0-9]+)\\..*" "\\1" RSS_VERSION_MAJOR "${version}")
    string(REGEX REPLACE "^([0-9]+)\\.([0-9]+)\\..*" "\\2" RSS_VERSION_MINOR "${version}")

    set(RSS_EDITION "${edition}")
    set(RSS_TITLE "${RSS_EDITION_TITLE_${edition}}")
    if(RSS_TITLE STREQUAL "")
        message(FATAL_ERROR "unknown edition '${edition}'")
    endif()
    rss_app_id(${edition} RSS_APP_ID)
    set(RSS_HOME_PAGE "${home_page}")
    # What the software catalogues link to: the same site over HTTPS.
    string(REGEX REPLACE "^http://" "https://" RSS_HOME_PAGE_HTTPS "${home_page}")
    set(RSS_ICON_FILE "${icon_file}")

    configure_file(${RSS_PACKAGING_TEMPLATES}/edition.desktop.in
                   ${out_dir}/${RSS_APP_ID}.desktop @ONLY)
    configure_file(${RSS_PACKAGING_TEMPLATES}/edition.metainfo.xml.in
                   ${out_dir}/${RSS_APP_ID}.metainfo.xml @ONLY)
    configure_file(${RSS_PACKAGING_TEMPLATES}/version.rc.in ${out_dir}/${edition}.rc @ONLY)
    configure_file(${RSS_PACKAGING_TEMPLATES}/windows/installer.nsi.in ${out_dir}/${edition}.nsi
                   @ONLY)
endfunction()
