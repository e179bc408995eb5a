# The viewer on Qt, offscreen: its window in the test's process, and the program tol-ven run as
# KESTRA runs it (printing to the PDF printer, read back with poppler's tools and zbarimg).
find_package(Qt6 REQUIRED COMPONENTS Test)
foreach(t vqtwin tolven)
  add_executable(viewer_${t}_test viewer/qt/${t}_test.cpp)
  target_link_libraries(viewer_${t}_test PRIVATE kst_viewer_qt kst_testsupport GTest::gtest)
  target_compile_definitions(viewer_${t}_test PRIVATE KST_ARTIFACTS="${CMAKE_BINARY_DIR}/artifacts"
                             KST_PICS="${CMAKE_CURRENT_SOURCE_DIR}/modules/data"
                             TOLVEN="$<TARGET_FILE:tol-ven>"
                             KST_LSANSUPP="${CMAKE_CURRENT_SOURCE_DIR}/viewer/qt/lsan.supp")
  gtest_discover_tests(viewer_${t}_test DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endforeach()
target_link_libraries(viewer_vqtwin_test PRIVATE Qt6::Test)
add_dependencies(viewer_tolven_test tol-ven)
# KESTRA's REPEND starting the real viewer.
target_compile_definitions(print_repengine_test PRIVATE TOLVEN="$<TARGET_FILE:tol-ven>"
                           KST_LSANSUPP="${CMAKE_CURRENT_SOURCE_DIR}/viewer/qt/lsan.supp")
add_dependencies(print_repengine_test tol-ven)
# The viewer's window on a real X server (Xvfb, openbox, xdotool; skipped where they are
# missing): its questions answered by the real pointer; the grabs are artifacts.
add_executable(viewer_vqtx_test viewer/qt/vqtx_test.cpp)
target_link_libraries(viewer_vqtx_test PRIVATE kst_viewer_qt kst_testsupport GTest::gtest)
target_compile_definitions(viewer_vqtx_test PRIVATE KST_ARTIFACTS="${CMAKE_BINARY_DIR}/artifacts")
gtest_discover_tests(viewer_vqtx_test DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
