# Usage: cmake -DOUT_DIR=<dir> -P packaging/generate_files.cmake
#
# Writes every edition's desktop entry, metainfo and Windows version resource
# into OUT_DIR without configuring the project, for the CI checks. The version
# and the maker's home page are read from the top-level CMakeLists.txt, so the
# checked files carry the same values as a build.
cmake_minimum_required(VERSION 3.25)

if(NOT OUT_DIR)
    message(FATAL_ERROR "pass -DOUT_DIR=<dir>")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/editions.cmake)
get_filename_component(source_dir ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

file(READ ${source_dir}/CMakeLists.txt top_level)
if(NOT top_level MATCHES "project\\([^)]*VERSION ([0-9.]+)")
    message(FATAL_ERROR "no project version in ${source_dir}/CMakeLists.txt")
endif()
set(version ${CMAKE_MATCH_1})
if(NOT top_level MATCHES "set\\(MAKER_HOME_PAGE \"([^\"]*)\"")
    message(FATAL_ERROR "no MAKER_HOME_PAGE in ${source_dir}/CMakeLists.txt")
endif()
set(home_page ${CMAKE_MATCH_1})

foreach(edition IN LISTS RSS_EDITIONS)
    rss_write_edition_files(${edition} ${version} ${home_page}
                            ${source_dir}/resources/icons/prjrss.ico ${OUT_DIR})
endforeach()
