# The Python package (python/textfilter): Python over the host library through ctypes, and
# _text_objects, a C module that makes its str and Segments (the package falls back on its
# pure-Python form where the module is missing: an interpreter without its headers here).
# `cmake --install` puts it in the prefix's site directory for the Python that runs it
# (Debian's /usr/bin/python3 by default), with a note of where the libraries lie relative
# to it, so that the installed package finds them wherever the tree is installed, and
# where the command lies, which python3 -m textfilter runs.
if(EXISTS /usr/bin/python3 AND NOT DEFINED Python3_EXECUTABLE)
  set(Python3_EXECUTABLE /usr/bin/python3)
endif()
find_package(Python3 COMPONENTS Interpreter OPTIONAL_COMPONENTS Development.Module)

if(Python3_FOUND)
  # lib/python3.X/site-packages, or dist-packages for a Debian Python (which looks in
  # PREFIX/lib/python3.X/dist-packages for /usr and /usr/local).
  execute_process(COMMAND ${Python3_EXECUTABLE} -c [=[
import sysconfig
path = sysconfig.get_path("purelib", "posix_prefix", vars={"base": "", "platbase": ""})
if "deb_system" in sysconfig.get_scheme_names():
    path = path.replace("site-packages", "dist-packages")
print(path.lstrip("/"), end="")
]=] OUTPUT_VARIABLE TEXTFILTER_DEFAULT_PYTHON_SITEDIR RESULT_VARIABLE TEXTFILTER_PYTHON_RESULT)
endif()
if(NOT Python3_FOUND OR NOT TEXTFILTER_PYTHON_RESULT EQUAL 0)
  set(TEXTFILTER_DEFAULT_PYTHON_SITEDIR lib/python3/dist-packages)
endif()
set(TEXTFILTER_PYTHON_SITEDIR "${TEXTFILTER_DEFAULT_PYTHON_SITEDIR}" CACHE STRING
  "Where the Python package is installed, relative to the install prefix")

file(RELATIVE_PATH TEXTFILTER_PACKAGE_TO_LIB
  /prefix/${TEXTFILTER_PYTHON_SITEDIR}/textfilter /prefix/${CMAKE_INSTALL_LIBDIR})
file(RELATIVE_PATH TEXTFILTER_PACKAGE_TO_BIN
  /prefix/${TEXTFILTER_PYTHON_SITEDIR}/textfilter /prefix/${CMAKE_INSTALL_BINDIR})
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/python/_location.py CONTENT
"\"\"\"Where cmake --install put the libraries and the command, relative to this package.\"\"\"
LIBRARY_DIR = \"${TEXTFILTER_PACKAGE_TO_LIB}\"
COMMAND_DIR = \"${TEXTFILTER_PACKAGE_TO_BIN}\"
")
# Built beside the libraries, where the package looks for it in a build tree; installed in
# the package.
if(Python3_Development.Module_FOUND)
  Python3_add_library(textfilter-python-objects MODULE WITH_SOABI python/native/text_objects.c)
  set_target_properties(textfilter-python-objects PROPERTIES OUTPUT_NAME _text_objects
    C_VISIBILITY_PRESET hidden)
  target_include_directories(textfilter-python-objects PRIVATE include)
  textfilter_warnings(textfilter-python-objects)
  install(TARGETS textfilter-python-objects LIBRARY DESTINATION ${TEXTFILTER_PYTHON_SITEDIR}/textfilter)
endif()

install(DIRECTORY python/textfilter DESTINATION ${TEXTFILTER_PYTHON_SITEDIR}
  FILES_MATCHING PATTERN "*.py" PATTERN "__pycache__" EXCLUDE)
install(FILES ${PROJECT_BINARY_DIR}/python/_location.py
  DESTINATION ${TEXTFILTER_PYTHON_SITEDIR}/textfilter)

# The package's metadata, so that importlib.metadata.version("textfilter") and pip see the
# installed package (the libraries' version), and py.typed, so that type checkers read its
# annotations.
set(TEXTFILTER_DIST_INFO textfilter-${PROJECT_VERSION}.dist-info)
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/python/${TEXTFILTER_DIST_INFO}/METADATA CONTENT
"Metadata-Version: 2.1
Name: textfilter
Version: ${PROJECT_VERSION}
Summary: Plain text of 73 file types as Unicode, over the textfilter host library
Requires-Python: >=3.9
Provides-Extra: batch
Requires-Dist: distributed; extra == \"batch\"
")
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/python/${TEXTFILTER_DIST_INFO}/INSTALLER CONTENT "cmake\n")
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/python/${TEXTFILTER_DIST_INFO}/top_level.txt
  CONTENT "textfilter\n")
install(DIRECTORY ${PROJECT_BINARY_DIR}/python/${TEXTFILTER_DIST_INFO}
  DESTINATION ${TEXTFILTER_PYTHON_SITEDIR})
install(FILES LICENSE DESTINATION ${TEXTFILTER_PYTHON_SITEDIR}/${TEXTFILTER_DIST_INFO})
install(FILES python/textfilter/py.typed DESTINATION ${TEXTFILTER_PYTHON_SITEDIR}/textfilter)
# RECORD lists what was installed, with hashes, once everything above is in place.
if(Python3_FOUND)
  install(CODE "
    set(site \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${TEXTFILTER_PYTHON_SITEDIR}\")
    execute_process(COMMAND \"${Python3_EXECUTABLE}\" \"${PROJECT_SOURCE_DIR}/cmake/write_record.py\"
      \"\${site}\" ${TEXTFILTER_DIST_INFO} textfilter RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR \"could not write the RECORD of ${TEXTFILTER_DIST_INFO}\")
    endif()")
endif()
