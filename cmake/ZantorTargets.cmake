# Helpers that keep each folder's CMakeLists.txt to a few lines.
include(GoogleTest)

set(ZANTOR_WARNINGS -Wall -Wextra)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND ZANTOR_WARNINGS -Wno-maybe-uninitialized)
endif()
set(ZANTOR_XVFB_WRAPPER ${CMAKE_SOURCE_DIR}/tests/support/with-xvfb.sh)
set(ZANTOR_TEST_TMP ${CMAKE_BINARY_DIR}/test-tmp)
file(MAKE_DIRECTORY ${ZANTOR_TEST_TMP})

# The environment every test and benchmark runs in: nothing of the developer's
# home is read or written, and sound needs no card.
set(ZANTOR_TEST_ENV
  "ZANTOR_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
  "ZANTOR_BINARY_DIR=${CMAKE_BINARY_DIR}"
  "ZANTOR_TESTDATA_DIR=${CMAKE_SOURCE_DIR}/tests/data"
  "HOME=${ZANTOR_TEST_TMP}/home"
  "XDG_DATA_HOME=${ZANTOR_TEST_TMP}/xdg-data"
  "XDG_CONFIG_HOME=${ZANTOR_TEST_TMP}/xdg-config"
  "XDG_CACHE_HOME=${ZANTOR_TEST_TMP}/xdg-cache"
  "MESA_SHADER_CACHE_DIR=${ZANTOR_TEST_TMP}/mesa-cache"
  "ALSOFT_DRIVERS=null"
  "LIBGL_ALWAYS_SOFTWARE=1"
)
# Each test case starts through this launcher, which sets that environment
# (coreutils' env: a cmake -E env costs a tenth of a CPU second per case, and
# a suite run starts about two thousand cases).
find_program(ZANTOR_ENV_PROGRAM env REQUIRED)
set(ZANTOR_TEST_LAUNCHER ${ZANTOR_ENV_PROGRAM} ${ZANTOR_TEST_ENV})

include(${CMAKE_CURRENT_LIST_DIR}/ZantorLayers.cmake)

# A library of src/<folder> links only libraries of lower layers, or one of
# its own layer's sub-libraries (assets_schemas for assets); the configure
# stops otherwise.
function(zantor_check_layer_deps folder lib)
  set(own ${ZANTOR_LAYER_INDEX_${folder}})
  foreach(dep IN LISTS ARGN)
    if(NOT dep MATCHES "^zantor_([a-z]+)(_[a-z_]+)?$")
      continue()
    endif()
    set(depFolder ${CMAKE_MATCH_1})
    set(subLibrary "${CMAKE_MATCH_2}")
    if(NOT DEFINED ZANTOR_LAYER_INDEX_${depFolder})
      continue()
    endif()
    set(theirs ${ZANTOR_LAYER_INDEX_${depFolder}})
    if(theirs GREATER own OR (theirs EQUAL own AND (dep STREQUAL lib OR subLibrary STREQUAL "")))
      message(FATAL_ERROR "${lib} (src/${folder}) links ${dep}, which is not below it in ZANTOR_LAYERS")
    endif()
  endforeach()
endfunction()

# zantor_library(<folder> [DEPS targets...] [SUBDIRS folders...] [EXCLUDE files...] [NAME name])
# Builds src/<folder>/*.cpp (and the named sub-folders) into zantor_<folder>
# (or zantor_<name>), leaving out the EXCLUDE files of the folder.
function(zantor_library folder)
  cmake_parse_arguments(ARG "" "NAME" "DEPS;SUBDIRS;EXCLUDE;SOURCES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/src/${folder}/*.c)
  foreach(sub IN LISTS ARG_SUBDIRS)
    file(GLOB_RECURSE subsources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${folder}/${sub}/*.cpp ${CMAKE_SOURCE_DIR}/src/${folder}/${sub}/*.c)
    list(APPEND sources ${subsources})
  endforeach()
  foreach(file IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/src/${folder}/${file})
  endforeach()
  if(ARG_SOURCES)
    list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/src/${folder}/)
    set(sources ${ARG_SOURCES})
  endif()
  set(lib zantor_${folder})
  if(ARG_NAME)
    set(lib zantor_${ARG_NAME})
  endif()
  if(NOT sources)
    # A folder whose first sources are still being written.
    set(empty ${CMAKE_BINARY_DIR}/empty/${lib}_empty.cpp)
    file(WRITE ${empty} "")
    set(sources ${empty})
  endif()
  add_library(${lib} STATIC ${sources})
  set_target_properties(${lib} PROPERTIES UNITY_BUILD ${ZANTOR_UNITY_BUILD})
  target_include_directories(${lib} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(${lib} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${ZANTOR_WARNINGS}>)
  set(deps ${ARG_DEPS})
  if(ZANTOR_FUZZ)
    # Subsystems left out of a fuzz build are not linked.
    set(deps "")
    foreach(dep IN LISTS ARG_DEPS)
      if(dep MATCHES "^zantor_(.+)$" AND CMAKE_MATCH_1 IN_LIST ZANTOR_SUBSYSTEMS AND NOT CMAKE_MATCH_1 IN_LIST ZANTOR_BUILT_SUBSYSTEMS)
        continue()
      endif()
      list(APPEND deps ${dep})
    endforeach()
  endif()
  zantor_check_layer_deps(${folder} ${lib} ${deps})
  target_link_libraries(${lib} PUBLIC ${deps})
  if(NOT ZANTOR_FUZZ)
    target_precompile_headers(${lib} PRIVATE
      <string> <string_view> <vector> <memory> <functional> <mutex> <atomic> <unordered_map> <map> <sstream>)
  endif()
endfunction()

# zantor_checked_library(<library>)
# A variant <library>_checked of a library made by zantor_library: the same
# sources built as the checking build (ZANTOR_CHECKED, lua/CheckedBuild.h),
# linked to the checked variant of each library it links where one was made
# before it. Every library that includes the headers of a checked one needs
# a checked variant too, so that a program links one form of their inline code.
function(zantor_checked_library lib)
  get_target_property(sources ${lib} SOURCES)
  get_target_property(deps ${lib} LINK_LIBRARIES)
  set(mapped "")
  foreach(dep IN LISTS deps)
    if(TARGET ${dep}_checked)
      list(APPEND mapped ${dep}_checked)
    else()
      list(APPEND mapped ${dep})
    endif()
  endforeach()
  add_library(${lib}_checked STATIC EXCLUDE_FROM_ALL ${sources})
  set_target_properties(${lib}_checked PROPERTIES UNITY_BUILD ${ZANTOR_UNITY_BUILD})
  target_include_directories(${lib}_checked PUBLIC ${CMAKE_SOURCE_DIR}/src)
  get_target_property(includes ${lib} INCLUDE_DIRECTORIES)
  if(includes)
    target_include_directories(${lib}_checked PRIVATE ${includes})
  endif()
  get_target_property(definitions ${lib} COMPILE_DEFINITIONS)
  if(definitions)
    target_compile_definitions(${lib}_checked PRIVATE ${definitions})
  endif()
  target_compile_definitions(${lib}_checked PUBLIC ZANTOR_CHECKED=1)
  target_compile_options(${lib}_checked PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${ZANTOR_WARNINGS}>)
  target_link_libraries(${lib}_checked PUBLIC ${mapped})
  target_precompile_headers(${lib}_checked PRIVATE
    <string> <string_view> <vector> <memory> <functional> <mutex> <atomic> <unordered_map> <map> <sstream>)
endfunction()

# zantor_test_executable(<name> SOURCES files... LIBS targets...)
# The executable of zantor_test and zantor_checked_test. A folder's cases
# share one executable, whose sources compile in groups like a library's:
# a test file spends most of its compile time parsing the headers it shares
# with its neighbours (gtest, gmock, the folder's fixtures). Test code
# compiles at -O1, which takes about three quarters of the time of -O2; the
# libraries under test keep the build type's optimisation.
function(zantor_test_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${ZANTOR_UNITY_BUILD})
  target_compile_options(${name} PRIVATE ${ZANTOR_WARNINGS} $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-O1>)
  if(ZANTOR_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # A grouped test file is included by its group's source, so GCC takes it
    # for a header and warns at every case whose fixture is in the file's
    # anonymous namespace.
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} zantor_test_support GTest::gtest GTest::gmock)
endfunction()

# zantor_checked_test(<name> SOURCES files... LIBS targets...)
# A GoogleTest executable like zantor_test's, linked to checked libraries
# (zantor_checked_library); its cases are CTest tests named "checked." and
# the case's name.
function(zantor_checked_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  zantor_test_executable(${name} SOURCES ${ARG_SOURCES} LIBS ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${ZANTOR_TEST_LAUNCHER}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_PREFIX "checked."
    PROPERTIES TIMEOUT 120 LABELS checked)
endfunction()

# zantor_test(<name> SOURCES files... LIBS targets... [XVFB] [TIMEOUT seconds] [LABELS labels...]
#             [EACH_CASE_ALONE])
# A GoogleTest executable whose cases are each a CTest test (each case runs
# in a process of its own). Each tests/<folder> has one, named
# <folder>_tests, and one more, <folder>_window_tests, for the cases that need
# an X server: XVFB runs every case under a private X server of its own.
# A <folder>_tests executable has one more CTest test, "whole." and its name,
# that runs all its cases in one process, as a developer runs the program: a
# case that leaves state behind for the next (a singleton not reset, a queued
# event, a mounted folder, a declared class) fails there, which the runs of
# one case hide. EACH_CASE_ALONE leaves it out, for cases that test a fresh
# process; the window executables, whose cases each start an X server and
# often the client, leave it out to keep the suite's time.
function(zantor_test name)
  cmake_parse_arguments(ARG "XVFB;EACH_CASE_ALONE" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  zantor_test_executable(${name} SOURCES ${ARG_SOURCES} LIBS ${ARG_LIBS})
  # The environment reaches each case through its launcher: a list-valued
  # ENVIRONMENT property does not survive test discovery (only its first
  # entry would be set).
  set(launcher ${ZANTOR_TEST_LAUNCHER})
  if(ARG_XVFB)
    list(APPEND launcher ${ZANTOR_XVFB_WRAPPER})
    list(APPEND ARG_LABELS xvfb)
  endif()
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${launcher}")
  # An empty LABELS value would shift the property pairs, so it is only given
  # when there are labels.
  if(ARG_LABELS)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}")
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  endif()
  if(NOT ARG_EACH_CASE_ALONE AND NOT ARG_XVFB)
    set(whole_labels whole ${ARG_LABELS})
    add_test(NAME whole.${name} COMMAND ${launcher} $<TARGET_FILE:${name}>)
    set_tests_properties(whole.${name} PROPERTIES TIMEOUT 900 LABELS "${whole_labels}")
  endif()
endfunction()

# zantor_benchmark(<name> SOURCES files... LIBS targets... [XVFB])
# A Google Benchmark executable; one short run of it is part of the test suite.
function(zantor_benchmark name)
  cmake_parse_arguments(ARG "XVFB" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${ZANTOR_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  set(cmd $<TARGET_FILE:${name}> --benchmark_min_time=0.01)
  if(ARG_XVFB)
    set(cmd ${ZANTOR_XVFB_WRAPPER} ${cmd})
  endif()
  add_test(NAME bench.${name} COMMAND ${cmd})
  set_tests_properties(bench.${name} PROPERTIES TIMEOUT 300 ENVIRONMENT "${ZANTOR_TEST_ENV}" LABELS bench)
endfunction()
