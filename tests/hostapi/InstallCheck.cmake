# Installs the build into a fresh prefix, then uses only what was installed:
# a C program compiled with the pkg-config file and one built through
# find_package(Vexlune) find the face of a photo with the installed module,
# the installed per-frame example (its sources and its program) runs a
# video, and the installed vexlune-host and examples load the installed
# module by themselves.
foreach(v BUILD_DIR PREFIX EXAMPLE CONSUMER PHOTO CC)
  if(NOT ${v})
    message(FATAL_ERROR "${v} not given")
  endif()
endforeach()
set(flags "")
if(SANITIZE)
  set(flags "-fsanitize=${SANITIZE}")
  # The example closes the module, whose process-wide pool and tables then
  # read as leaks.
  set(ENV{ASAN_OPTIONS} "detect_leaks=0")
endif()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

function(expect_face text what)
  if(NOT text MATCHES "^[0-9]+ [0-9]+ [0-9]+ [0-9]+ 0\\.[0-9]+\n$")
    message(FATAL_ERROR "${what}: no single face line in:\n${text}")
  endif()
endfunction()

file(REMOVE_RECURSE "${PREFIX}")
run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}")
file(GLOB_RECURSE pc "${PREFIX}/*/vexlune.pc")
file(GLOB_RECURSE module "${PREFIX}/*/vexlune/Vexlune.so")
foreach(f pc module)
  list(LENGTH ${f} n)
  if(NOT n EQUAL 1)
    message(FATAL_ERROR "installed ${f}: ${${f}}")
  endif()
endforeach()
foreach(model Detector1.bin HAARCASCADES-NOTICE.txt LICENSE)
  get_filename_component(dir "${module}" DIRECTORY)
  if(NOT EXISTS "${dir}/${model}")
    message(FATAL_ERROR "${model} is not installed beside the module")
  endif()
endforeach()

# pkg-config, as a Makefile would use it.
get_filename_component(pcdir "${pc}" DIRECTORY)
set(ENV{PKG_CONFIG_PATH} "${pcdir}")
run(pkg-config --cflags --libs vexlune)
string(STRIP "${out}" pcflags)
separate_arguments(pcflags UNIX_COMMAND "${pcflags}")
run(pkg-config --variable=module vexlune)
string(STRIP "${out}" pcmodule)
set(program "${PREFIX}/find_faces_pkgconfig")
run("${CC}" -std=c11 -Wall -Wextra -Wpedantic -Werror ${flags} "${EXAMPLE}" -o "${program}" ${pcflags})
run("${program}" --module "${pcmodule}" "${PHOTO}")
expect_face("${out}" "pkg-config build")

# The installed sources of the per-frame example build on their own with
# pkg-config, and the program runs the installed module on a small video.
file(GLOB_RECURSE tracksource "${PREFIX}/*/vexlune/examples/track_faces.c")
if(NOT tracksource)
  message(FATAL_ERROR "track_faces.c is not installed")
endif()
set(trackprogram "${PREFIX}/track_faces_pkgconfig")
run("${CC}" -std=c11 -Wall -Wextra -Wpedantic -Werror ${flags} "${tracksource}" -o "${trackprogram}" ${pcflags} -lm)
string(REPEAT "P" 384 planes)
file(WRITE "${PREFIX}/grey.y4m" "YUV4MPEG2 W16 H16 F25:1\nFRAME\n${planes}FRAME\n${planes}")
# The installed program finds the installed module by itself.
foreach(program "${trackprogram};--module;${pcmodule}" "${PREFIX}/bin/vexlune-track-faces")
  run(${program} "${PREFIX}/grey.y4m")
  if(NOT err MATCHES "2 frames, 2 analysed, 0 tracks")
    message(FATAL_ERROR "${program} on a grey video:\n${err}")
  endif()
endforeach()

# find_package(Vexlune).
set(consumer "${PREFIX}/consumer-build")
run(${CMAKE_COMMAND} -S "${CONSUMER}" -B "${consumer}" "-DCMAKE_PREFIX_PATH=${PREFIX}" "-DEXAMPLE=${EXAMPLE}"
    "-DCMAKE_C_COMPILER=${CC}" "-DCMAKE_C_FLAGS=${flags}")
run(${CMAKE_COMMAND} --build "${consumer}")
file(READ "${consumer}/module.txt" packagemodule)
run("${consumer}/find_faces" --module "${packagemodule}" "${PHOTO}")
expect_face("${out}" "find_package build")

# The installed example finds the installed module by itself.
run("${PREFIX}/bin/vexlune-find-faces" "${PHOTO}")
expect_face("${out}" "installed vexlune-find-faces")

# The installed command-line host finds the installed module.
run("${PREFIX}/bin/vexlune-host" --verbose --upright "${PHOTO}")
if(NOT err MATCHES "loading the module ${PREFIX}/bin/\\.\\./")
  message(FATAL_ERROR "vexlune-host did not load the installed module:\n${err}")
endif()
if(NOT out MATCHES "\"faces\":\\[{\"box\"")
  message(FATAL_ERROR "vexlune-host found no face:\n${out}")
endif()
# No path of the build tree is compiled into what is installed, and the
# installed host never falls back on the build's module. Debug information
# names the folders the objects were compiled in, and a sanitizer's records
# the source files (generated ones lie in the build tree): neither is a path
# the programs use.
find_program(OBJCOPY objcopy REQUIRED)
foreach(binary "${PREFIX}/bin/vexlune-host" "${PREFIX}/bin/vexlune-find-faces" "${PREFIX}/bin/vexlune-track-faces"
               "${module}")
  run("${OBJCOPY}" --strip-debug "${binary}" "${PREFIX}/stripped")
  file(STRINGS "${PREFIX}/stripped" build_paths REGEX "${BUILD_DIR}")
  list(FILTER build_paths EXCLUDE REGEX "\\.(c|cpp|h)$")
  if(build_paths)
    message(FATAL_ERROR "${binary} names the build tree:\n${build_paths}")
  endif()
endforeach()
file(RENAME "${module}" "${module}.moved")
# Without it, the installed programs name the place they looked (tool, exit
# code, arguments).
foreach(case "vexlune-host;4;--upright" "vexlune-find-faces;1")
  list(POP_FRONT case tool code)
  execute_process(COMMAND "${PREFIX}/bin/${tool}" ${case} "${PHOTO}" RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(NOT rc EQUAL code OR NOT err MATCHES "no module at ${PREFIX}/bin/\\.\\./")
    message(FATAL_ERROR "${tool} without its installed module (${rc}):\n${out}\n${err}")
  endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
