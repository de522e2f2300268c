# The editions, written once. The program's edition table
# (src/feed/edition.cpp), the executables (src/editions/CMakeLists.txt), the
# packages (packaging/) and the CI checks (generate_files.cmake, run with
# cmake -P) all read them from here.
include_guard(GLOBAL)

# Each edition's executable is named after its web site; that name is also its
# Debian package, its Windows InternalName and the last part of its
# application id. The order of RSS_EDITIONS is the order in which the main
# window tries the editions' keys.
set(RSS_EDITIONS kelvanemoor ostrel wendryworks)

set(RSS_PRODUCT_NAME "prjRss")
set(RSS_COMPANY_NAME "Tavistel")
# The maker's domain reversed, as desktop and AppStream ids want it.
set(RSS_APP_ID_PREFIX "example.tavistel")

# The version as users see it, from the project's four numeric parts (1.0.0.0):
# major.minor with two digits for the minor part ("1.00").
function(rss_version_text version out_var)
    if(NOT version MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
        message(FATAL_ERROR "version '${version}' does not have four numeric parts")
    endif()
    set(minor "0${CMAKE_MATCH_2}")
    string(LENGTH "${minor}" minor_length)
    math(EXPR minor_start "${minor_length} - 2")
    string(SUBSTRING "${minor}" ${minor_start} 2 minor)
    set(${out_var} "${CMAKE_MATCH_1}.${minor}" PARENT_SCOPE)
endfunction()

# Per edition: its title (window captions, reports), the key its splash window
# stores in `alias` and the name of that window (its start-up window), the id
# of its feed on the site, whether the maker's footer is hidden, and the cache
# variable that holds the site's host.

set(RSS_EDITION_TITLE_kelvanemoor "Kelvane Moor")
set(RSS_EDITION_KEY_kelvanemoor "kelvane_moor")
set(RSS_EDITION_WINDOW_kelvanemoor "frmSplash_kelvane")
set(RSS_EDITION_FEED_ID_kelvanemoor 3)
set(RSS_EDITION_HIDE_FOOTER_kelvanemoor true)
set(RSS_EDITION_HOST_VARIABLE_kelvanemoor KELVANE_MOOR_SITE_HOST)

set(RSS_EDITION_TITLE_ostrel "ostrel")
set(RSS_EDITION_KEY_ostrel "ostrel")
set(RSS_EDITION_WINDOW_ostrel "frmSplash")
set(RSS_EDITION_FEED_ID_ostrel 2)
set(RSS_EDITION_HIDE_FOOTER_ostrel false)
set(RSS_EDITION_HOST_VARIABLE_ostrel OSTREL_SITE_HOST)

set(RSS_EDITION_TITLE_wendryworks "Wendry Works")
set(RSS_EDITION_KEY_wendryworks "wendry")
set(RSS_EDITION_WINDOW_wendryworks "frmSplash_wendry")
set(RSS_EDITION_FEED_ID_wendryworks 4)
set(RSS_EDITION_HIDE_FOOTER_wendryworks true)
set(RSS_EDITION_HOST_VARIABLE_wendryworks WENDRY_SITE_HOST)
