# tovan_sanitizer_preload(VARIABLE): the environment under which a program that is not
# instrumented (the Python interpreter, a tool of another project) can load our instrumented
# modules: the sanitizer's runtime preloaded, and for AddressSanitizer no leak check of a memory
# that is not ours to check (the C++ suites check the library's). Empty without a sanitizer.
function(tovan_sanitizer_preload variable)
  set(environment "")
  set(runtime "")
  if(TOVAN_SANITIZE MATCHES "address")
    set(runtime libclang_rt.asan-${CMAKE_SYSTEM_PROCESSOR}.so)
    list(APPEND environment ASAN_OPTIONS=detect_leaks=0:halt_on_error=1)
  elseif(TOVAN_SANITIZE MATCHES "thread")
    set(runtime libtsan.so)
  endif()
  if(runtime)
    execute_process(
      COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
      OUTPUT_VARIABLE preload OUTPUT_STRIP_TRAILING_WHITESPACE)
    list(APPEND environment LD_PRELOAD=${preload})
  endif()
  set(${variable} ${environment} PARENT_SCOPE)
endfunction()
