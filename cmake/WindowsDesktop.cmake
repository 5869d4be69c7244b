# The desktop program on Windows (included from src/app): the icon and version in its file, and
# Qt's DLLs and plugins beside it in bin/, so that the build's own lumetry.exe runs (and draws its
# icon at build time under Wine) as the installed one does. scripts/package copies the same files.

# The program file's icon, which Explorer, the Start menu and the task bar show, and its version.
set(rc ${CMAKE_CURRENT_BINARY_DIR}/lumetry.rc)
string(REPLACE "." "," version_commas "${PROJECT_VERSION}.0")
file(WRITE ${rc}.in [[
#include <winver.h>
1 ICON "@icon_dir@/lumetry.ico"
1 VERSIONINFO
FILEVERSION @version_commas@
PRODUCTVERSION @version_commas@
FILEOS VOS_NT_WINDOWS32
FILETYPE VFT_APP
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "040904B0"
    BEGIN
      VALUE "CompanyName", "The Lumetry developers"
      VALUE "FileDescription", "Lumetry"
      VALUE "FileVersion", "@PROJECT_VERSION@"
      VALUE "InternalName", "lumetry"
      VALUE "OriginalFilename", "lumetry.exe"
      VALUE "ProductName", "Lumetry"
      VALUE "ProductVersion", "@PROJECT_VERSION@"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x409, 1200
  END
END
]])
configure_file(${rc}.in ${rc} @ONLY)
target_sources(lumetry PRIVATE ${rc})
set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${icon_dir}/lumetry.ico)

find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Concurrent)
# Qt's DLLs beside the programs, its plugins in the folders below them where Qt looks first:
# the platform (windows) and the native look (windowsvista).
set(qt_dlls)
foreach(module Core Gui Widgets Concurrent)
  list(APPEND qt_dlls $<TARGET_FILE:Qt6::${module}>)
endforeach()
add_custom_command(TARGET lumetry-icon-export POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${qt_dlls} $<TARGET_FILE_DIR:lumetry-icon-export>
  VERBATIM)
add_custom_command(TARGET lumetry POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${qt_dlls} $<TARGET_FILE_DIR:lumetry>
  COMMAND ${CMAKE_COMMAND} -E make_directory $<TARGET_FILE_DIR:lumetry>/platforms
          $<TARGET_FILE_DIR:lumetry>/styles
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin>
          $<TARGET_FILE_DIR:lumetry>/platforms
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin>
          $<TARGET_FILE_DIR:lumetry>/styles
  VERBATIM)
