# The QML interface against test-side managers and models.
find_package(Qt5 5.15 REQUIRED COMPONENTS QuickTest)
add_executable(lumette_interface_tests quick/quick_main.cpp)
target_link_libraries(lumette_interface_tests PRIVATE lumette_test_support lumette_qml lumette_assets
  Qt5::QuickTest)
target_compile_definitions(lumette_interface_tests PRIVATE
  QUICK_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/quick")
set_target_properties(lumette_interface_tests PROPERTIES AUTOMOC ON)
add_test(NAME lumette_interface_tests COMMAND lumette_interface_tests)
# No OpenGL offscreen: Qt Quick draws with its software renderer. Qt's own
# platform and image caches are still held at exit, which the leak check
# would report as ours.
set_tests_properties(lumette_interface_tests PROPERTIES ENVIRONMENT
  "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;ASAN_OPTIONS=detect_leaks=0")

# The seal and device lists and the seal pictures over a manager fed with results.
lumette_add_test(lumette_models_tests ModelsTest.cpp)

# One assistant per user: in process, and two starts of the real program.
lumette_add_test(lumette_single_instance_tests SingleInstanceTest.cpp)
target_compile_definitions(lumette_single_instance_tests PRIVATE LUMETTE_PROGRAM="$<TARGET_FILE:Lumette>")
add_dependencies(lumette_single_instance_tests Lumette)
# The program under test runs offscreen; Qt's platform objects outlive its
# exit, which the leak check would report as ours.
set_tests_properties(lumette_single_instance_tests PROPERTIES ENVIRONMENT
  "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;ASAN_OPTIONS=detect_leaks=0")

# Qt's own texts in Chinese, and the real program where no OpenGL context can be had.
lumette_add_test(lumette_startup_tests StartupTest.cpp)
target_compile_definitions(lumette_startup_tests PRIVATE LUMETTE_PROGRAM="$<TARGET_FILE:Lumette>")
add_dependencies(lumette_startup_tests Lumette)
# The program's platform objects outlive its exit, which the leak check
# would report as ours.
set_tests_properties(lumette_startup_tests PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=0")

# A picture of every page and dialog state against the real service.
add_executable(lumette_screenshots screenshots/ScreenshotTour.cpp)
target_link_libraries(lumette_screenshots PRIVATE lumette_core lumette_qml lumette_assets lumette_download_fakes corvane_e2e
  Qt5::Test)
lumette_add_test(lumette_screenshots_tests screenshots/ScreenshotsTest.cpp)
target_compile_definitions(lumette_screenshots_tests PRIVATE
  SCREENSHOTS_SCRIPT="${PROJECT_SOURCE_DIR}/scripts/screenshots.sh"
  BUILD_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(lumette_screenshots_tests lumette_screenshots)
set_tests_properties(lumette_screenshots_tests PROPERTIES TIMEOUT 600 LABELS e2e)
