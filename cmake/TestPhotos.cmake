# The real photographs the tests and micro-benchmarks read, gathered by tests/photos.sh from
# Debian's wallpaper packages into the build folder. LUMETRY_TEST_PHOTOS names the folder;
# targets that read it depend on lumetry_test_photos.
include_guard(GLOBAL)

set(LUMETRY_TEST_PHOTOS ${CMAKE_BINARY_DIR}/test-photos)
add_custom_command(
  OUTPUT ${LUMETRY_TEST_PHOTOS}/testorig.jpg
  COMMAND bash ${PROJECT_SOURCE_DIR}/tests/photos.sh ${LUMETRY_TEST_PHOTOS}
  DEPENDS ${PROJECT_SOURCE_DIR}/tests/photos.sh
  COMMENT "Gathering the test photos"
  VERBATIM)
add_custom_target(lumetry_test_photos DEPENDS ${LUMETRY_TEST_PHOTOS}/testorig.jpg)
