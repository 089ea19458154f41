# One executable per test file; GoogleTest for the Qt-free layers, QtTest for widgets.
find_package(GTest REQUIRED)

# Tests never reach the user's own folders, session bus or keyring: each test program gets
# folders of its own under the build, no runtime folder and no session bus. Tests that need one
# of these make their own.
# Tests that cannot run under the sanitizers (a core dump of a process with AddressSanitizer's
# shadow memory) skip themselves when CORVANE_SANITIZED is set.
function(corvane_isolate_test name)
  if(CORVANE_SANITIZE)
    target_compile_definitions(${name} PRIVATE CORVANE_SANITIZED=1)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
      "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp"
      "ASAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/asan.supp")
  endif()
  set(home ${CMAKE_BINARY_DIR}/test-home/${name})
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
    "XDG_DATA_HOME=${home}/data" "XDG_CONFIG_HOME=${home}/config" "XDG_RUNTIME_DIR="
    "DBUS_SESSION_BUS_ADDRESS=")
endfunction()

# corvane_add_gtest(<source> LIBS <targets...>)
function(corvane_add_gtest source)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  get_filename_component(source ${source} ABSOLUTE) # the fixtures are found beside it
  get_filename_component(name ${source} NAME_WE)
  get_filename_component(dir ${source} DIRECTORY)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    CORVANE_TEST_FIXTURES="${dir}/fixtures"
    CORVANE_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    CORVANE_PYTHON="/usr/bin/python3")
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300)
  corvane_isolate_test(${name})
endfunction()

# corvane_add_qttest(<source> [LIBS <targets...>])
function(corvane_add_qttest source)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  get_filename_component(source ${source} ABSOLUTE) # the fixtures are found beside it
  get_filename_component(name ${source} NAME_WE)
  get_filename_component(dir ${source} DIRECTORY)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE corvane_ui Qt6::Test ${ARG_LIBS})
  target_compile_definitions(${name} PRIVATE
    CORVANE_TEST_FIXTURES="${dir}/fixtures"
    CORVANE_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    CORVANE_PYTHON="/usr/bin/python3")
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  corvane_isolate_test(${name})
endfunction()
