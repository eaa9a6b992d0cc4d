# The compile flags of the project's own code, set here only: the ordinary
# build (CMakeLists.txt at the top) and the fuzz build (fuzz/CMakeLists.txt)
# include this file; the compile checks of tests/records take its warnings.

# Results must be bit-identical from one machine to the next: no fused
# multiply-add contraction, no fast-math, no host-specific instruction set.
add_compile_options(-ffp-contract=off -fno-fast-math)

set(PLUME_WARNINGS -Wall -Wextra)

# g++ 12 reports -Wrestrict inside libstdc++'s own std::string code when it
# inlines operator+, insert or assign at -O3 (a false positive of that
# compiler: GCC bugs 105329 and 105651). The warning is turned off for g++ 12
# only; other compilers keep it.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND PLUME_WARNINGS -Wno-restrict)
endif()

# Warnings are errors in the project's own builds (scripts/test.sh, the fuzz
# build and CI turn this on); someone who only builds and installs gets them
# as warnings.
option(PLUME_WERROR "Treat compiler warnings as errors" OFF)
if(PLUME_WERROR)
  list(APPEND PLUME_WARNINGS -Werror)
endif()

add_compile_options(${PLUME_WARNINGS})

# The models compute in single precision: an implicit promotion of a float to
# double (a double literal, a double library call) is an error in their code.
# Called once the model libraries exist.
function(plume_single_precision_warnings)
  foreach(target valtor_physics valtor_program puff_lib ktl_lib)
    target_compile_options(${target} PRIVATE -Wdouble-promotion)
  endforeach()
endfunction()
