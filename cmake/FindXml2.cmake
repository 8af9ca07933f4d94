# Finds libxml2, whose HTML parser reads the news page: Debian's libxml2-dev
# natively, the static library that scripts/setup.sh builds under
# build/deps/mingw for the Windows target (the toolchain file puts that prefix
# on the search path).
# Defines Xml2_FOUND and the imported target Xml2::Xml2.
find_path(Xml2_INCLUDE_DIR NAMES libxml/HTMLparser.h PATH_SUFFIXES libxml2)
if(WIN32)
  # Static only: launcher.exe carries no DLLs beside it.
  find_library(Xml2_LIBRARY NAMES libxml2.a)
else()
  find_library(Xml2_LIBRARY NAMES xml2)
endif()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Xml2 REQUIRED_VARS Xml2_LIBRARY Xml2_INCLUDE_DIR)
mark_as_advanced(Xml2_INCLUDE_DIR Xml2_LIBRARY)

if(Xml2_FOUND AND NOT TARGET Xml2::Xml2)
  # Global, so that the targets of every folder that link launcher_core see it.
  add_library(Xml2::Xml2 UNKNOWN IMPORTED GLOBAL)
  set_target_properties(Xml2::Xml2 PROPERTIES
    IMPORTED_LOCATION "${Xml2_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${Xml2_INCLUDE_DIR}")
  if(WIN32)
    # The static build's headers must not declare the functions as imported from a DLL.
    set_target_properties(Xml2::Xml2 PROPERTIES
      INTERFACE_COMPILE_DEFINITIONS LIBXML_STATIC
      INTERFACE_LINK_LIBRARIES ws2_32)
  endif()
endif()
