# Fails when one of FILES (the models' libraries and programs) refers to or
# holds one of the C library's float elementary functions: the models take
# them from floatmath/float_math.h, which rounds correctly. sqrtf and the
# rounding and splitting functions are exact and allowed.
#   cmake -DNM=<nm> "-DFILES=<file>;..." -P no_float_library_calls.cmake
set(names exp exp2 exp10 expm1 log log2 log10 log1p logb pow sin cos tan sincos asin acos atan atan2 sinh cosh
          tanh asinh acosh atanh cbrt hypot erf erfc lgamma tgamma)
list(JOIN names "|" alternatives)
set(found "")
foreach(file IN LISTS FILES)
  execute_process(COMMAND ${NM} ${file} OUTPUT_VARIABLE symbols ERROR_VARIABLE errors RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} ${file} failed: ${errors}")
  endif()
  # "<address> <type> <name>" or "<type> <name>"; a name may carry a
  # version (powf@GLIBC_2.27) or be a variant or helper (__powf_fma).
  string(REGEX MATCHALL "[ \t](__)?(${alternatives})f(32)?(_[A-Za-z0-9_]+)?(@[A-Za-z0-9_.@]+)?\n" hits "${symbols}")
  foreach(hit IN LISTS hits)
    string(STRIP "${hit}" hit)
    list(APPEND found "${file}: ${hit}")
  endforeach()
endforeach()
if(found)
  list(REMOVE_DUPLICATES found)
  list(JOIN found "\n  " lines)
  message(FATAL_ERROR "model code reaches the C library's float functions:\n  ${lines}")
endif()
list(LENGTH FILES count)
message(STATUS "${count} files, no C library float function")
