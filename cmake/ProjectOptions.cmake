# Compile settings shared by every target of the project (not by third-party code
# built alongside it, such as GoogleTest for the Windows target).
add_library(project_options INTERFACE)
# Compiler options only: the resource compiler takes none of them.
target_compile_options(project_options INTERFACE
  $<$<COMPILE_LANGUAGE:C,CXX>:-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Werror>
  # Narrow string literals are code page 1252 in the program, as the product's texts are;
  # the sources themselves are UTF-8.
  $<$<COMPILE_LANGUAGE:C,CXX>:-finput-charset=UTF-8 -fexec-charset=CP1252>
  # GCC 12 reports false -Wrestrict overlaps inside std::string's operator+ at -O3
  # (GCC bug 105329); the warning is switched off for that compiler only.
  $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>)
target_include_directories(project_options INTERFACE ${CMAKE_SOURCE_DIR}/src)

# A sanitizer build (-fsanitize=LAUNCHER_SANITIZE, e.g. "thread") of everything
# the project compiles, for the test runs that look for data races.
set(LAUNCHER_SANITIZE "" CACHE STRING "Build with -fsanitize= this list (empty: none)")
if(LAUNCHER_SANITIZE)
  add_compile_options(-fsanitize=${LAUNCHER_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${LAUNCHER_SANITIZE})
endif()
