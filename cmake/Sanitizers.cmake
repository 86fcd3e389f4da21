if(VANTLE_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # GCC's flow analysis gets lost in the instrumented code and warns of "maybe uninitialized"
  # members inside libstdc++'s variant, function and regex, which the plain build does not.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
elseif(VANTLE_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(VANTLE_SANITIZE)
  message(FATAL_ERROR "VANTLE_SANITIZE must be address, thread or empty")
endif()
if(VANTLE_SANITIZE)
  # Sanitizer runtimes do not mix with a fully static link.
  set(VANTLE_STATIC_DEPS OFF CACHE BOOL "" FORCE)
endif()
