# Warnings for our own targets; generated code gets none of these.
add_library(vantle_warnings INTERFACE)
target_compile_options(vantle_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                       -Wold-style-cast -Wcast-align -Wunused -Woverloaded-virtual -Wnull-dereference
                       -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)
