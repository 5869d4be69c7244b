# Man pages, bash completion and the Debian package (scripts/package runs `cpack -G DEB`).
#
# The man pages and the completion are part of every install, so `cmake --install` puts them
# beside the programs whatever the prefix. The Debian package's own files (copyright,
# changelog.Debian.gz) are in the component "deb", which only the package installs.

find_program(LUMETRY_GZIP gzip REQUIRED)
set(lumetry_dist_out ${CMAKE_BINARY_DIR}/dist)
file(MAKE_DIRECTORY ${lumetry_dist_out})

# gzip -n leaves the file name and time out of the header, so two builds of the same sources
# give the same bytes; -9 is what Debian's tools use for documentation.
function(lumetry_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${LUMETRY_GZIP} -n -9 -c ${source} > ${output}
    DEPENDS ${source}
    COMMENT "Compressing ${output}"
    VERBATIM)
endfunction()

set(lumetry_man_pages lumetry-cli.1)
if(TARGET lumetry)
  list(APPEND lumetry_man_pages lumetry.1)
endif()
set(lumetry_dist_files)
foreach(page IN LISTS lumetry_man_pages)
  lumetry_gzip(${PROJECT_SOURCE_DIR}/dist/man/${page} ${lumetry_dist_out}/${page}.gz)
  list(APPEND lumetry_dist_files ${lumetry_dist_out}/${page}.gz)
  install(FILES ${lumetry_dist_out}/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# bash-completion looks for a file named after the command it completes.
install(FILES ${PROJECT_SOURCE_DIR}/dist/completion/lumetry-cli
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)

# --- The Debian package -------------------------------------------------------------------

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumetry)
set(CPACK_PACKAGE_VENDOR "The Lumetry developers")
set(CPACK_PACKAGE_CONTACT "The Lumetry developers <lumetry@users.noreply.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "web gallery maker for folders of photos")
# An empty line separates paragraphs: CPack indents every line and writes the empty ones as " .".
set(CPACK_PACKAGE_DESCRIPTION [[
Lumetry turns a folder of photos into a web gallery: a reduced medium and
small JPEG copy of every photo, made on all processor cores, and an
index.html page in one of five templates, four for the LightBox2 script and
a plain one. The photos themselves are never changed, and existing copies
are never over-written, so a second run only fills in what is missing.

It reads JPEG, PNG, TIFF, GIF, MNG, JPEG 2000, WebP, HEIF, BMP, TGA, PNM,
PSD and camera raw files.

The package holds the desktop program, lumetry, and the command-line
program, lumetry-cli, for scripts.]])

set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Directories in the package are 0755 whatever the umask of the user who builds it.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# The ordinary install rules plus the "deb" component. A rule given another component would
# have to be added here to reach the package.
set(CPACK_INSTALL_CMAKE_PROJECTS
  "${CMAKE_BINARY_DIR};${PROJECT_NAME};Unspecified;/"
  "${CMAKE_BINARY_DIR};${PROJECT_NAME};deb;/")

set(CPACK_DEBIAN_PACKAGE_NAME lumetry)
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
# The Debian revision makes this a non-native package, which documents itself with
# changelog.Debian.gz; it goes up when the packaging changes and the program does not.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends comes from dpkg-shlibdeps over the installed binaries, so it names exactly the
# libraries (codecs, Qt) this build links, at the versions the build machine has.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(lumetry_deb_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_PACKAGE_NAME})
install(FILES ${PROJECT_SOURCE_DIR}/dist/debian/copyright
  DESTINATION ${lumetry_deb_docdir} COMPONENT deb EXCLUDE_FROM_ALL)
# The entry's date honours SOURCE_DATE_EPOCH; scripts/package sets it to the last commit's.
string(TIMESTAMP lumetry_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${PROJECT_SOURCE_DIR}/dist/debian/changelog.in
  ${lumetry_dist_out}/changelog.Debian @ONLY)
lumetry_gzip(${lumetry_dist_out}/changelog.Debian ${lumetry_dist_out}/changelog.Debian.gz)
list(APPEND lumetry_dist_files ${lumetry_dist_out}/changelog.Debian.gz)
install(FILES ${lumetry_dist_out}/changelog.Debian.gz
  DESTINATION ${lumetry_deb_docdir} COMPONENT deb EXCLUDE_FROM_ALL)

add_custom_target(lumetry_dist ALL DEPENDS ${lumetry_dist_files})

include(CPack)
