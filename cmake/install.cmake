# What `cmake --install` lays out: both libraries with their sonames, links and symbol
# versions, the headers, the command and its manual page, the section-3 pages of the C
# interfaces, the README, licence and changelog in share/doc/textfilter, two pkg-config
# modules and a CMake package. A host that calls the filter's entry points builds with
# `pkg-config --cflags --libs textfilter` or `textfilter::textfilter`; a host that reads
# through the host library alone (which loads the filter at run time) with
# `pkg-config --cflags --libs textfilter-host` or `textfilter::host`.
include(CMakePackageConfigHelpers)

set_target_properties(textfilter-host PROPERTIES EXPORT_NAME host)
set_target_properties(textfilter PROPERTIES EXPORT_NAME textfilter)
install(TARGETS textfilter textfilter-host EXPORT textfilterTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/textfilter/textfilter.h include/textfilter/textfilter-host.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/textfilter)
install(FILES man/textfilter.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Section 3: one page for the text reader and one for the HostFile contract, and a page
# for each further name that sources the page that tells of it.
set(TEXTFILTER_MAN3_PAGES UTTextOpen HostFile)
set(TEXTFILTER_MAN3_LINKS
  UTTextOpen:UTTextOpenPath UTTextOpen:UTTextNext UTTextOpen:UTTextNextMany UTTextOpen:UTTextNextText UTTextOpen:UTTextReadText
  UTTextOpen:UTTextSeek UTTextOpen:UTTextGetInfo UTTextOpen:UTTextClose UTTextOpen:UTTextConvert
  UTTextOpen:UTTextConvertPath
  HostFile:UTOpenFileHost HostFile:UTOpenDescriptorHost HostFile:UTOpenMemoryHost
  HostFile:UTOpenStandardInputHost)
foreach(page IN LISTS TEXTFILTER_MAN3_PAGES)
  install(FILES man/${page}.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
endforeach()
foreach(link IN LISTS TEXTFILTER_MAN3_LINKS)
  string(REPLACE ":" ";" pair ${link})
  list(GET pair 0 page)
  list(GET pair 1 name)
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/man3/${name}.3 CONTENT ".so man3/${page}.3\n")
  install(FILES ${PROJECT_BINARY_DIR}/man3/${name}.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
endforeach()

# share/doc/textfilter: what the project is, its licence, what changed (NEWS, when the
# tree has one) and where everything lies.
install(FILES README.md LICENSE ARCHITECTURE.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES NEWS DESTINATION ${CMAKE_INSTALL_DOCDIR} OPTIONAL)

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
foreach(module textfilter textfilter-host)
  configure_file(cmake/${module}.pc.in ${PROJECT_BINARY_DIR}/${module}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${module}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
