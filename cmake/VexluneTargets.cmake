# Small helpers so that each folder's CMakeLists.txt stays a few lines.

# vexlune_library(NAME DIRS dir... [LIBS lib...] [EXCLUDE regex])
# A static library of every .cpp directly inside the given folders (not
# recursive). A folder without sources yet gives an INTERFACE library, so
# dependants link it already.
function(vexlune_library name)
  cmake_parse_arguments(ARG "" "EXCLUDE" "DIRS;LIBS" ${ARGN})
  set(sources "")
  foreach(d ${ARG_DIRS})
    file(GLOB found CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp")
    list(APPEND sources ${found})
  endforeach()
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
  endif()
endfunction()

# vexlune_test_dir(NAME [LIBS lib...] [LABELS label...])
# One GoogleTest executable NAME_tests from every .cpp in the calling folder.
# LABELS are given to every discovered test (ctest -L), e.g. "threaded".
function(vexlune_test_dir name)
  cmake_parse_arguments(ARG "" "" "LIBS;LABELS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(${name}_tests ${sources})
  target_include_directories(${name}_tests PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name}_tests PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_compile_definitions(${name}_tests PRIVATE
    VEXLUNE_TESTDATA_DIR="${VEXLUNE_TESTDATA_DIR}"
    VEXLUNE_HAARCASCADE_DIR="${VEXLUNE_HAARCASCADE_DIR}"
    VEXLUNE_MODULE_DIR="${VEXLUNE_MODULE_DIR}")
  if(ARG_LABELS)
    gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600 LABELS "${ARG_LABELS}")
  else()
    gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
  endif()
endfunction()
