# Test helpers shared by every test folder.
include(GoogleTest)
find_package(GTest REQUIRED)

# A scratch area for the tests' own runtime and autostart folders, so that
# no test ever touches the real session of the user running them.
set(ORV_TEST_SCRATCH ${CMAKE_BINARY_DIR}/test-scratch)
file(MAKE_DIRECTORY ${ORV_TEST_SCRATCH}/runtime ${ORV_TEST_SCRATCH}/config)

# Set in every test binary before main() (tests/support/TestEnvironment.cpp).
# A leading "?" only sets a variable that is not set yet.
set(ORV_TEST_ENVIRONMENT
  "?QT_QPA_PLATFORM=offscreen"
  "XDG_RUNTIME_DIR=${ORV_TEST_SCRATCH}/runtime"
  "XDG_CONFIG_HOME=${ORV_TEST_SCRATCH}/config"
  "ORV_BIN_DIR=${CMAKE_BINARY_DIR}/bin"
  "?ORV_TEST_PYTHON=/usr/bin/python3"
  "ORV_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
  # No proxy from the session of the user running the tests: the desktop's
  # settings come from an empty store and the proxy variables are blank.
  "GSETTINGS_BACKEND=memory"
  "http_proxy=" "HTTP_PROXY=" "https_proxy=" "HTTPS_PROXY=" "ftp_proxy=" "FTP_PROXY="
  "all_proxy=" "ALL_PROXY=" "no_proxy=" "NO_PROXY="
  # No test reaches the machine's NetworkManager; the dial-up tests start
  # their own on a bus of their own.
  "DBUS_SYSTEM_BUS_ADDRESS=unix:path=${ORV_TEST_SCRATCH}/no-system-bus")

# orv_add_gtest(NAME name SOURCES ... LIBS ... [LABELS unit|gui|peer] [TIMEOUT s] [GUI])
# GUI tests get a QApplication (offscreen) from tests/support/gui_main.cpp.
function(orv_add_gtest)
  cmake_parse_arguments(T "GUI" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  if(T_GUI)
    target_link_libraries(${T_NAME} PRIVATE orv_test_gui_main)
  else()
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest_main)
  endif()
  target_link_libraries(${T_NAME} PRIVATE orv_test_support GTest::gmock ${T_LIBS})
  set(env_file ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_environment.inc)
  set(env_lines "")
  foreach(entry ${ORV_TEST_ENVIRONMENT} ${T_ENVIRONMENT})
    string(APPEND env_lines "    \"${entry}\",\n")
  endforeach()
  file(CONFIGURE OUTPUT ${env_file} CONTENT "${env_lines}" @ONLY)
  target_sources(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/TestEnvironment.cpp)
  target_compile_definitions(${T_NAME} PRIVATE ORV_TEST_ENV_FILE="${env_file}")
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 30
    PROPERTIES
      LABELS "${T_LABELS}"
      TIMEOUT ${T_TIMEOUT})
endfunction()
