# Small helpers so that each folder's CMakeLists.txt stays a few lines.

include("${CMAKE_CURRENT_LIST_DIR}/VexluneStageRules.cmake")

# vexlune_library(NAME [OBJECT] DIRS dir... [LIBS lib...] [PRIVATE lib...] [EXCLUDE regex])
# A static library (OBJECT: an object library) of every .cpp directly inside
# the given folders (not recursive), linking LIBS publicly and PRIVATE
# privately. A folder without sources gives an INTERFACE library (of
# headers), so dependants link it already; it passes on both lists.
# When the folders lie in a stage (VEXLUNE_STAGES), NAME is that stage's
# target, which may link only the targets of the stages below it
# (vexlune_stage_checks).
function(vexlune_library name)
  cmake_parse_arguments(ARG "OBJECT" "EXCLUDE" "DIRS;LIBS;PRIVATE" ${ARGN})
  set(sources "")
  foreach(d ${ARG_DIRS})
    file(GLOB found CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp")
    list(APPEND sources ${found})
  endforeach()
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  if(sources)
    set(kind STATIC)
    if(ARG_OBJECT)
      set(kind OBJECT)
    endif()
    add_library(${name} ${kind} ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS} PRIVATE ${ARG_PRIVATE})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_LIBS} ${ARG_PRIVATE})
  endif()
  vexlune_stage_target(${name} ${ARG_DIRS})
endfunction()

# vexlune_stage_target(NAME dir...)
# Records NAME as the target of the stage its folders (from the calling
# folder) lie in, if they lie in one; all of them must lie in the same.
function(vexlune_stage_target name)
  set(stages "")
  foreach(d ${ARGN})
    file(RELATIVE_PATH path "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/${d}")
    vexlune_stage_index(index "${path}" ${VEXLUNE_STAGES})
    set(stage "none")
    if(index GREATER -1)
      list(GET VEXLUNE_STAGES ${index} stage)
    endif()
    list(APPEND stages ${stage})
  endforeach()
  list(REMOVE_DUPLICATES stages)
  list(LENGTH stages count)
  if(count GREATER 1)
    message(FATAL_ERROR "${name}: its folders lie in different stages (${stages})")
  endif()
  if(stages STREQUAL "none")
    return()
  endif()
  get_property(owner GLOBAL PROPERTY VEXLUNE_STAGE_TARGET_${stages})
  if(owner)
    message(FATAL_ERROR "${name}: the stage ${stages} has a target already (${owner})")
  endif()
  set_property(GLOBAL PROPERTY VEXLUNE_STAGE_TARGET_${stages} ${name})
  set_property(TARGET ${name} PROPERTY VEXLUNE_STAGE ${stages})
endfunction()

# vexlune_stage_checks()
# Called once every stage's target is made. Fails the configuration when a
# stage has no target or a stage's target links the target of a stage above
# it, and adds the include check (CheckStageIncludes.cmake) to every build:
# it runs again only when a source of the stages changes.
function(vexlune_stage_checks)
  set(index 0)
  foreach(stage IN LISTS VEXLUNE_STAGES)
    get_property(target GLOBAL PROPERTY VEXLUNE_STAGE_TARGET_${stage})
    if(NOT target)
      message(FATAL_ERROR "The stage ${stage} (VEXLUNE_STAGES) has no target")
    endif()
    get_target_property(type ${target} TYPE)
    set(links "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${target} LINK_LIBRARIES)
    endif()
    get_target_property(interface_links ${target} INTERFACE_LINK_LIBRARIES)
    foreach(link IN LISTS links interface_links)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      if(TARGET "${link}")
        get_target_property(other_stage ${link} VEXLUNE_STAGE)
        if(other_stage)
          list(FIND VEXLUNE_STAGES "${other_stage}" other)
          if(other GREATER index)
            message(FATAL_ERROR "${target} (stage ${stage}) links ${link} of the stage ${other_stage} above it")
          endif()
        endif()
      endif()
    endforeach()
    math(EXPR index "${index} + 1")
  endforeach()

  set(stages_file "${PROJECT_BINARY_DIR}/VexluneStages.txt")
  list(JOIN VEXLUNE_STAGES "\n" stage_lines)
  file(CONFIGURE OUTPUT "${stages_file}" CONTENT "${stage_lines}\n" @ONLY)
  set(script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/CheckStageIncludes.cmake")
  vexlune_stage_sources(sources "${PROJECT_SOURCE_DIR}" CONFIGURE_DEPENDS STAGES ${VEXLUNE_STAGES})
  list(TRANSFORM sources PREPEND "${PROJECT_SOURCE_DIR}/")
  set(stamp "${PROJECT_BINARY_DIR}/VexluneStageIncludes.stamp")
  add_custom_command(OUTPUT "${stamp}"
    COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -DSTAGES_FILE=${stages_file} -DSTAMP=${stamp} -P ${script}
    DEPENDS ${sources} "${stages_file}" "${script}" "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/VexluneStageRules.cmake"
    COMMENT "Checking the includes of the stages against their order"
    VERBATIM)
  add_custom_target(VexluneStageIncludes ALL DEPENDS "${stamp}")
  if(TARGET Vexlune)
    add_dependencies(Vexlune VexluneStageIncludes)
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
