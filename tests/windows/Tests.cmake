# The tests of the Windows build, run under Wine from the host's ctest. Each program is one test,
# since every start of a Windows program under Wine costs more than most of its cases.
set(portable_tests
  base/text_test base/line_codec_test base/open_folder_test
  page/page_writer_test
  gallery/settings_file_test gallery/page_check_test gallery/photo_pool_test gallery/run_test
  gallery/album_walk_test gallery/scan_test gallery/update_test gallery/album_run_test
  gallery/photo_texts_run_test gallery/viewer_test gallery/renditions_colour_test
  gallery/renditions_formats_test gallery/input_fuzz_replay_test gallery/own_files_test
  imaging/decode_bounds_test imaging/decode_corpus_test imaging/decode_fuzz_replay_test
  imaging/decode_pixels_test imaging/encode_test imaging/jpeg_decode_test
  imaging/memory_reader_test imaging/photo_text_test imaging/progressive_scans_test
  imaging/resample_test imaging/rotate_test imaging/web_formats_test imaging/cancel_test
  cli/cli_test cli/one_writer_test cli/copy_choices_test cli/settings_cli_test)
# The photo-text reader's hostile input and its fuzz corpus.
list(APPEND portable_tests imaging/photo_text_hostile_test gallery/photo_texts_hostile_test
  gallery/photo_text_fuzz_replay_test)
file(GLOB windows_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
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
  get_filename_component(name ${source} NAME_WE)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE lumetry_test_support GTest::gtest_main lumetry_warnings)
  add_dependencies(${name} lumetry-cli)
  set(filter "")
  if(LUMETRY_WINDOWS_SKIPS)
    set(filter "--gtest_filter=-${LUMETRY_WINDOWS_SKIPS}")
  endif()
  add_test(NAME windows_${name} COMMAND ${name} ${filter})
  set_tests_properties(windows_${name} PROPERTIES LABELS windows TIMEOUT 900
    ENVIRONMENT "WINEDEBUG=-all;LANG=C;LC_CTYPE=C.UTF-8")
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

# The desktop program is not built here (no Qt for Windows), but its sources must compile for it.
add_test(NAME windows_desktop_sources
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/desktop_sources.sh ${CMAKE_CXX_COMPILER}
          ${PROJECT_SOURCE_DIR}/src)
set_tests_properties(windows_desktop_sources PROPERTIES LABELS windows TIMEOUT 600)

# The zip people download holds what it should and runs on its own.
add_test(NAME windows_zip
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/zip_check.sh ${PROJECT_SOURCE_DIR}
          ${CMAKE_BINARY_DIR}/zip-check)
set_tests_properties(windows_zip PROPERTIES LABELS windows TIMEOUT 1800
  ENVIRONMENT "WINEDEBUG=-all")
