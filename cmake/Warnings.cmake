# Warnings for our own targets; generated code gets none of these.
add_library(vantle_warnings INTERFACE)
target_compile_options(vantle_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                       -Wold-style-cast -Wcast-align -Wunused -Woverloaded-virtual -Wnull-dereference
                       -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)
# CI builds with VANTLE_WARNINGS_AS_ERRORS=ON, so that a change adding a warning fails there. Off by
# default: another compiler's new warning must not stop a user's build.
option(VANTLE_WARNINGS_AS_ERRORS "Turn the warnings of our own targets into errors" OFF)
if(VANTLE_WARNINGS_AS_ERRORS)
  target_compile_options(vantle_warnings INTERFACE -Werror)
endif()
