# What `cmake --install` lays out: both libraries with their sonames and links, the headers,
# the command and its manual page, textfilter.pc and a CMake package, so that a host builds
# with `pkg-config --cflags --libs textfilter` or `find_package(textfilter)` and
# `textfilter::textfilter` / `textfilter::host`.
include(CMakePackageConfigHelpers)

set_target_properties(textfilter-host PROPERTIES EXPORT_NAME host)
set_target_properties(textfilter PROPERTIES EXPORT_NAME textfilter)
install(TARGETS textfilter textfilter-host EXPORT textfilterTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/textfilter/textfilter.h include/textfilter/textfilter-host.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/textfilter)
install(FILES man/textfilter.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(TEXTFILTER_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/textfilter)
install(EXPORT textfilterTargets NAMESPACE textfilter:: DESTINATION ${TEXTFILTER_CMAKE_DIR})
configure_package_config_file(cmake/textfilterConfig.cmake.in
  ${PROJECT_BINARY_DIR}/textfilterConfig.cmake INSTALL_DESTINATION ${TEXTFILTER_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/textfilterConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/textfilterConfig.cmake
  ${PROJECT_BINARY_DIR}/textfilterConfigVersion.cmake DESTINATION ${TEXTFILTER_CMAKE_DIR})

# The .pc file finds the prefix from where it lies, so the tree can be installed anywhere.
file(RELATIVE_PATH TEXTFILTER_PC_TO_PREFIX
  ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
configure_file(cmake/textfilter.pc.in ${PROJECT_BINARY_DIR}/textfilter.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/textfilter.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
