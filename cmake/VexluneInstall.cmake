# Install rules. The module finds its models beside itself, so they share
# its folder: <libdir>/vexlune. vexlune-host looks for the module there,
# relative to its own folder only (host/CMakeLists.txt links the same place in
# the build tree).
include(CMakePackageConfigHelpers)
set(VEXLUNE_INSTALL_MODULE_DIR "${CMAKE_INSTALL_LIBDIR}/vexlune")
set(VEXLUNE_INSTALL_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/Vexlune")

if(TARGET Vexlune)
  install(TARGETS Vexlune LIBRARY DESTINATION "${VEXLUNE_INSTALL_MODULE_DIR}")
  # The models and the licence notice (and any other file the build puts
  # beside the module).
  install(DIRECTORY "${VEXLUNE_MODULE_DIR}/" DESTINATION "${VEXLUNE_INSTALL_MODULE_DIR}"
          PATTERN "Vexlune.so" EXCLUDE)
  # The project's licence, beside the module and the cascades' notice.
  install(FILES "${PROJECT_SOURCE_DIR}/LICENSE" DESTINATION "${VEXLUNE_INSTALL_MODULE_DIR}")
endif()
foreach(tool vexlune-host vexlune-find-faces vexlune-track-faces)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
  endif()
endforeach()
install(DIRECTORY "${PROJECT_SOURCE_DIR}/include/vexlune" DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
# The host contract the header points to.
install(FILES "${PROJECT_SOURCE_DIR}/docs/host-contract.md" DESTINATION "${CMAKE_INSTALL_DOCDIR}")
# The example hosts' sources, with the helpers they share.
install(FILES "${PROJECT_SOURCE_DIR}/examples/find_faces.c" "${PROJECT_SOURCE_DIR}/examples/track_faces.c"
              "${PROJECT_SOURCE_DIR}/examples/example_host.h"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/vexlune/examples")

# find_package(Vexlune): the target Vexlune::Host (header and -ldl) and
# VEXLUNE_MODULE, the installed module's path.
install(TARGETS VexluneHostHeader EXPORT VexluneTargets)
install(EXPORT VexluneTargets NAMESPACE Vexlune:: DESTINATION "${VEXLUNE_INSTALL_CMAKE_DIR}")
configure_package_config_file("${PROJECT_SOURCE_DIR}/cmake/VexluneConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/VexluneConfig.cmake"
  INSTALL_DESTINATION "${VEXLUNE_INSTALL_CMAKE_DIR}"
  PATH_VARS VEXLUNE_INSTALL_MODULE_DIR CMAKE_INSTALL_INCLUDEDIR)
write_basic_package_version_file("${PROJECT_BINARY_DIR}/VexluneConfigVersion.cmake"
  VERSION "${PROJECT_VERSION}" COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/VexluneConfig.cmake" "${PROJECT_BINARY_DIR}/VexluneConfigVersion.cmake"
        DESTINATION "${VEXLUNE_INSTALL_CMAKE_DIR}")

# pkg-config --cflags --libs vexlune; --variable=module names the module. The
# prefix is found from the file's own place, so the tree may be moved.
file(RELATIVE_PATH VEXLUNE_PC_PREFIX_FROM_PCDIR "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
configure_file("${PROJECT_SOURCE_DIR}/cmake/vexlune.pc.in" "${PROJECT_BINARY_DIR}/vexlune.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/vexlune.pc" DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
