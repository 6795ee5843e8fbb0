# TOVAN_SANITIZE=address,undefined (or thread) instruments every target of the build. A report
# ends the program with an error, so a sanitizer finding fails its test.
if(TOVAN_SANITIZE)
  set(_tovan_sanitize_flags -fsanitize=${TOVAN_SANITIZE} -fno-omit-frame-pointer)
  if(TOVAN_SANITIZE MATCHES "undefined")
    list(APPEND _tovan_sanitize_flags -fno-sanitize-recover=all)
  endif()
  add_compile_options(${_tovan_sanitize_flags})
  add_link_options(-fsanitize=${TOVAN_SANITIZE})
endif()
