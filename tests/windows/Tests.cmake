# The tests of the Windows build, run under Wine from the host's ctest. Each program is one test,
# since every start of a Windows program under Wine costs more than most of its cases.
# The programs are those of the Linux build (LUMETRY_TEST_PROGRAMS, tests/CMakeLists.txt) and
# Windows' own (windows/*_test.cpp). What is left out here is named in this file alone: a test
# program added to tests/<area>/ runs here too unless it is listed below with its reason.
#
# Programs not built for Windows, each for what it works directly:
set(LUMETRY_WINDOWS_LEFT_OUT
  # the POSIX calls of the crash-safe writers (fchmod, links) made to fail, and a lock holder
  # killed with SIGKILL (windows/windows_files_test has Windows' own errors, names and paths)
  base/files_test
  # the CPU quota of a Linux cgroup, read from /proc and /sys/fs/cgroup
  base/processors_test
  # memory and open files measured in a forked child under setrlimit
  cli/big_tree_test
  # Ctrl+C as SIGINT (windows/ctrl_c_test stops a run from the console) and names with quotes
  cli/gallery_run_test
  # symbolic links in and beside the gallery, and the POSIX calls of file systems that refuse
  # hard links or appending
  gallery/inside_gallery_test
  # POSIX mkdir with modes and wait status macros
  gallery/renditions_test
  # two child processes started with posix_spawn
  imaging/dirty_memory_test
  # not run here so far; its child-process case is already kept to Linux
  imaging/heif_test
  # the man page and the bash completion, which the Linux package installs
  package/cli_docs_test
  # a tmpfs mounted to fill up, and remounted read-only
  robustness/full_disk_test
  # a FIFO, an unreadable file and a symbolic-link loop among the photos
  robustness/hostile_input_test
  # lumetry-cli killed with SIGKILL
  robustness/kill_test)
foreach(program IN LISTS LUMETRY_WINDOWS_LEFT_OUT)
  if(NOT program IN_LIST LUMETRY_TEST_PROGRAMS)
    message(FATAL_ERROR "tests/windows/Tests.cmake leaves out ${program}, which is no test program")
  endif()
endforeach()
set(portable_tests ${LUMETRY_TEST_PROGRAMS})
list(REMOVE_ITEM portable_tests ${LUMETRY_WINDOWS_LEFT_OUT})
file(GLOB windows_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
# The desktop program's own, built only with it.
set(desktop_tests shortcut_test)
if(NOT TARGET lumetry_form)
  list(FILTER windows_tests EXCLUDE REGEX "/(shortcut_test)[.]cpp$")
endif()
set(sources)
foreach(test IN LISTS portable_tests)
  list(APPEND sources ${CMAKE_CURRENT_SOURCE_DIR}/${test}.cpp)
endforeach()
list(APPEND sources ${windows_tests})

# Cases left out, each for a reason of Windows' own:
# - names with control characters, and the album tree whose album is named with markup
#   ("<b>"), which Windows takes no file or folder under (the same_gallery test below builds a
#   tree of albums on Windows);
# - a decode budget of 1 ns: the thread's CPU clock moves in ticks of 10 to 16 ms there, so a
#   small decode has not spent it yet (a real budget is seconds, and is spent as on Linux).
set(LUMETRY_WINDOWS_SKIPS
  "Cli.NamesCannotDriveTheTerminal:AlbumTree.*:*DecodeBudget.SpentBudgetStopsTheDecode*"
)

foreach(source IN LISTS sources)
  lumetry_add_test_program(${source})
  get_filename_component(name ${source} NAME_WE)
  set(filter "")
  if(LUMETRY_WINDOWS_SKIPS)
    set(filter "--gtest_filter=-${LUMETRY_WINDOWS_SKIPS}")
  endif()
  add_test(NAME windows_${name} COMMAND ${name} ${filter})
  set_tests_properties(windows_${name} PROPERTIES LABELS windows TIMEOUT 900
    ENVIRONMENT "WINEDEBUG=-all;LANG=C;LC_CTYPE=C.UTF-8")
endforeach()

foreach(test IN LISTS desktop_tests)
  if(TARGET ${test})
    # Qt's DLLs are put beside the programs by the desktop program's build.
    target_link_libraries(${test} PRIVATE lumetry_form ole32 uuid)
    add_dependencies(${test} lumetry)
  endif()
endforeach()

# The same photos and settings make the same gallery, byte for byte, here and on Linux.
if(NOT LUMETRY_LINUX_CLI AND DEFINED ENV{LUMETRY_LINUX_CLI})
  set(LUMETRY_LINUX_CLI "$ENV{LUMETRY_LINUX_CLI}" CACHE FILEPATH "The Linux build's lumetry-cli")
endif()
if(LUMETRY_LINUX_CLI)
  add_test(NAME windows_same_gallery
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/same_gallery.sh ${LUMETRY_LINUX_CLI}
            $<TARGET_FILE:lumetry-cli> ${LUMETRY_TEST_PHOTOS})
  set_tests_properties(windows_same_gallery PROPERTIES LABELS windows TIMEOUT 900
    ENVIRONMENT "WINEDEBUG=-all")
endif()

# The desktop program under Wine, on a private X server: it starts, with its window titled
# "Lumetry", and closes when asked; driven through its window (tests/app/desktop_run.cpp) on a
# folder named in three scripts, it makes the same gallery, byte for byte, as the Linux build's.
if(TARGET lumetry)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  add_executable(desktop_run ${PROJECT_SOURCE_DIR}/tests/app/desktop_run.cpp)
  target_link_libraries(desktop_run PRIVATE lumetry_shell Qt6::Test lumetry_warnings)
  add_dependencies(desktop_run lumetry)  # which puts Qt's DLLs and plugins in bin/
  add_custom_command(TARGET desktop_run POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:Qt6::Test>
            $<TARGET_FILE_DIR:desktop_run>
    VERBATIM)
  if(NOT LUMETRY_LINUX_DESKTOP_RUN AND DEFINED ENV{LUMETRY_LINUX_DESKTOP_RUN})
    set(LUMETRY_LINUX_DESKTOP_RUN "$ENV{LUMETRY_LINUX_DESKTOP_RUN}" CACHE FILEPATH
      "The Linux build's desktop_run (tests/app)")
  endif()
  find_program(LUMETRY_XVFB_RUN xvfb-run)
  if(LUMETRY_XVFB_RUN)
    add_test(NAME windows_desktop
      COMMAND ${LUMETRY_XVFB_RUN} -a -s "-screen 0 1280x1024x24"
              bash ${CMAKE_CURRENT_LIST_DIR}/same_desktop_gallery.sh $<TARGET_FILE:lumetry>
              $<TARGET_FILE:desktop_run> "${LUMETRY_LINUX_DESKTOP_RUN}" ${LUMETRY_TEST_PHOTOS})
    # In a Wine prefix of their own (tests/windows/window.sh), one test at a time: closing
    # lumetry.exe asks every lumetry.exe there to close.
    set_tests_properties(windows_desktop PROPERTIES LABELS windows TIMEOUT 900
      RESOURCE_LOCK windows_lumetry_exe
      ENVIRONMENT "WINEDEBUG=-all;WINEPREFIX=${CMAKE_BINARY_DIR}/wine-window")
  else()
    message(WARNING "xvfb-run not found: the Windows desktop program's test is not registered")
  endif()
endif()

# The zip people download holds what it should and runs on its own; so does the installer, which
# installs and uninstalls silently, leaving nothing behind. Both build the download in one folder,
# one after the other; their desktop program shows its window on a private X server.
if(TARGET lumetry AND LUMETRY_XVFB_RUN)
  foreach(check zip setup)
    add_test(NAME windows_${check}
      COMMAND ${LUMETRY_XVFB_RUN} -a -s "-screen 0 1280x1024x24"
              bash ${CMAKE_CURRENT_LIST_DIR}/${check}_check.sh ${PROJECT_SOURCE_DIR}
              ${CMAKE_BINARY_DIR}/package-check)
    set_tests_properties(windows_${check} PROPERTIES LABELS windows TIMEOUT 1800
      RESOURCE_LOCK "windows_package;windows_lumetry_exe"
      ENVIRONMENT "WINEDEBUG=-all;WINEPREFIX=${CMAKE_BINARY_DIR}/wine-window")
  endforeach()
endif()
