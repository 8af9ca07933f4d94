# Finds zstd: Debian's libzstd-dev natively, the static library that
# scripts/setup.sh builds under build/deps/mingw for the Windows target (the
# toolchain file puts that prefix on the search path).
# Defines Zstd_FOUND and the imported target Zstd::Zstd.
find_path(Zstd_INCLUDE_DIR NAMES zstd.h)
if(WIN32)
  # Static only: launcher.exe carries no DLLs beside it.
  find_library(Zstd_LIBRARY NAMES libzstd.a)
else()
  find_library(Zstd_LIBRARY NAMES zstd)
endif()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Zstd REQUIRED_VARS Zstd_LIBRARY Zstd_INCLUDE_DIR)
mark_as_advanced(Zstd_INCLUDE_DIR Zstd_LIBRARY)

if(Zstd_FOUND AND NOT TARGET Zstd::Zstd)
  add_library(Zstd::Zstd UNKNOWN IMPORTED GLOBAL)
  set_target_properties(Zstd::Zstd PROPERTIES
    IMPORTED_LOCATION "${Zstd_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${Zstd_INCLUDE_DIR}")
endif()
