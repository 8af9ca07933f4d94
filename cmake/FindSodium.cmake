# Finds libsodium: Debian's libsodium-dev natively, the static library that
# scripts/setup.sh builds under build/deps/mingw for the Windows target (the
# toolchain file puts that prefix on the search path).
# Defines Sodium_FOUND and the imported target Sodium::Sodium.
find_path(Sodium_INCLUDE_DIR NAMES sodium.h)
if(WIN32)
  # Static only: launcher.exe carries no DLLs beside it.
  find_library(Sodium_LIBRARY NAMES libsodium.a)
else()
  find_library(Sodium_LIBRARY NAMES sodium)
endif()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Sodium REQUIRED_VARS Sodium_LIBRARY Sodium_INCLUDE_DIR)
mark_as_advanced(Sodium_INCLUDE_DIR Sodium_LIBRARY)

if(Sodium_FOUND AND NOT TARGET Sodium::Sodium)
  # Global, so that the targets of every folder that link launcher_core see it.
  add_library(Sodium::Sodium UNKNOWN IMPORTED GLOBAL)
  set_target_properties(Sodium::Sodium PROPERTIES
    IMPORTED_LOCATION "${Sodium_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${Sodium_INCLUDE_DIR}")
  if(WIN32)
    # The static build's headers must not declare the functions as imported
    # from a DLL; its random numbers come from advapi32's RtlGenRandom.
    set_target_properties(Sodium::Sodium PROPERTIES
      INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC
      INTERFACE_LINK_LIBRARIES advapi32)
  endif()
endif()
