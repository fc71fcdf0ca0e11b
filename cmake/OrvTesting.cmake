# Test helpers shared by every test folder.
include(GoogleTest)
find_package(GTest REQUIRED)

# A scratch area for the tests' own runtime and autostart folders, so that
# no test ever touches the real session of the user running them.
set(ORV_TEST_SCRATCH ${CMAKE_BINARY_DIR}/test-scratch)
file(MAKE_DIRECTORY ${ORV_TEST_SCRATCH}/runtime ${ORV_TEST_SCRATCH}/config)
# A runtime folder others can read makes Qt warn at every test start.
file(CHMOD ${ORV_TEST_SCRATCH}/runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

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

# ORV_TEST_LABELS (e.g. "unit;gui") builds and registers only the tests
# carrying one of these labels; the others stay defined (their folders may
# refer to them) but are left out of the build. Empty: every test.
set(ORV_TEST_LABELS "" CACHE STRING "Only tests with one of these labels (empty: all)")

# orv_add_gtest(NAME name SOURCES ... LIBS ... [LABELS unit|gui|peer] [TIMEOUT s] [GUI]
#               [PREFIX p])
# GUI tests get a QApplication (offscreen) from tests/support/gui_main.cpp.
# PREFIX goes before every test name (a second run of the same cases).
function(orv_add_gtest)
  cmake_parse_arguments(T "GUI" "NAME;TIMEOUT;PREFIX" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  set(selected TRUE)
  if(ORV_TEST_LABELS)
    set(selected FALSE)
    foreach(label ${T_LABELS})
      if(label IN_LIST ORV_TEST_LABELS)
        set(selected TRUE)
      endif()
    endforeach()
  endif()
  if(selected)
    add_executable(${T_NAME} ${T_SOURCES})
  else()
    add_executable(${T_NAME} EXCLUDE_FROM_ALL ${T_SOURCES})
  endif()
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
  if(ORV_SANITIZE)
    target_sources(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/SanitizerOptions.cpp)
  endif()
  target_compile_definitions(${T_NAME} PRIVATE ORV_TEST_ENV_FILE="${env_file}")
  if(NOT selected)
    return()
  endif()
  # Parameterised cases are named by their own name generators; the printed
  # parameter (raw bytes of a struct) would only make names long and unstable.
  gtest_discover_tests(${T_NAME}
    NO_PRETTY_VALUES
    TEST_PREFIX "${T_PREFIX}"
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 30
    PROPERTIES
      LABELS "${T_LABELS}"
      TIMEOUT ${T_TIMEOUT})
endfunction()

# ThreadSanitizer runs inside an ordinary build: the code under test (CODE,
# source files) is compiled a second time, instrumented, and linked into a
# test of its own with the given test SOURCES. Left out when the compiler
# cannot, or when the whole build already runs under a sanitizer.
# orv_add_tsan_gtest(NAME name SOURCES ... CODE ... [INCLUDES dirs] [LIBS ...]
#                    [LABELS ...] [TIMEOUT s])
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS -fsanitize=thread)
set(CMAKE_REQUIRED_LINK_OPTIONS -fsanitize=thread)
check_cxx_source_compiles("int main() { return 0; }" ORV_HAVE_TSAN)
unset(CMAKE_REQUIRED_FLAGS)
unset(CMAKE_REQUIRED_LINK_OPTIONS)

function(orv_add_tsan_gtest)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;CODE;INCLUDES;LIBS;LABELS" ${ARGN})
  if(ORV_SANITIZE OR ORV_SANITIZE_THREAD)
    return()
  endif()
  if(NOT ORV_HAVE_TSAN)
    message(WARNING "The compiler cannot build with -fsanitize=thread: ${T_NAME} left out")
    return()
  endif()
  add_library(${T_NAME}_code STATIC ${T_CODE})
  target_include_directories(${T_NAME}_code PUBLIC ${PROJECT_SOURCE_DIR}/src ${T_INCLUDES})
  target_compile_options(${T_NAME}_code PUBLIC -fsanitize=thread -g -O1)
  target_link_options(${T_NAME}_code PUBLIC -fsanitize=thread)
  target_link_libraries(${T_NAME}_code PUBLIC Threads::Threads ${T_LIBS})
  set(args)
  if(T_LABELS)
    list(APPEND args LABELS ${T_LABELS})
  endif()
  if(T_TIMEOUT)
    list(APPEND args TIMEOUT ${T_TIMEOUT})
  endif()
  orv_add_gtest(NAME ${T_NAME}
    SOURCES ${T_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/TsanOptions.cpp
    LIBS ${T_NAME}_code
    PREFIX "TSan."
    ${args})
  # The instrumented code is only worth building with its test.
  get_target_property(excluded ${T_NAME} EXCLUDE_FROM_ALL)
  if(excluded)
    set_target_properties(${T_NAME}_code PROPERTIES EXCLUDE_FROM_ALL TRUE)
  endif()
endfunction()
