# Checks that a module exports exactly the nine plug-in functions.
# Usage: cmake -DMODULE=<.so> -DNM=<nm> -P CheckModuleExports.cmake
cmake_minimum_required(VERSION 3.25)

set(expected
  WPluginFactoryCreate_1 WPluginFactoryDestroy_1 WPluginFactoryGetInfo_1 WPluginGetSuite_1
  WPluginInitialize_1 WPluginSDKVersion_1 WPluginSetErrorCallback_1
  WPluginSetGetLogProcessorSuiteCallback_1 WPluginTerminate_1)

execute_process(COMMAND "${NM}" -D --defined-only "${MODULE}"
  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${MODULE}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(found "")
foreach(line IN LISTS lines)
  # "<address> <kind> <name>"; only global definitions (upper-case kinds,
  # plus unique and weak ones) are exports.
  if(line MATCHES "^[0-9a-fA-F]+ ([A-Zuvw]) ([^ ]+)$")
    list(APPEND found "${CMAKE_MATCH_2}")
  endif()
endforeach()
list(SORT found)
list(SORT expected)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "${MODULE} exports\n  ${found}\nexpected exactly\n  ${expected}")
endif()
