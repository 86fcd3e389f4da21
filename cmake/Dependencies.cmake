# Third-party libraries, all from Debian's packages (scripts/setup.sh installs them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

find_program(PROTOC protoc REQUIRED)
find_program(GRPC_CPP_PLUGIN grpc_cpp_plugin REQUIRED)
set(GRPC_PROTO_DIR /usr/share/grpc-proto CACHE PATH "Where Debian's grpc-proto puts grpc/*.proto")

# vantle::grpc: grpc++, protobuf, abseil and OpenSSL. Linked statically by default:
# the dynamic loader's work on ~56 shared libraries would otherwise dominate start-up.
add_library(vantle_grpc INTERFACE)
add_library(vantle::grpc ALIAS vantle_grpc)
if(VANTLE_STATIC_DEPS)
  execute_process(COMMAND ${PKG_CONFIG_EXECUTABLE} --static --libs grpc++ protobuf openssl zlib
                  OUTPUT_VARIABLE _grpc_static_libs OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(_grpc_static_libs UNIX_COMMAND "${_grpc_static_libs}")
  list(FILTER _grpc_static_libs EXCLUDE REGEX "^-(ldl|pthread|lrt|latomic)$")
  target_link_libraries(vantle_grpc INTERFACE
    -Wl,-Bstatic ${_grpc_static_libs} -Wl,-Bdynamic
    -ldl -lrt -latomic Threads::Threads)
  # --gc-sections drops the archives' code that nothing reaches: fewer pages of the executable
  # become resident at start-up.
  target_link_options(vantle_grpc INTERFACE -no-pie -static-libstdc++ -static-libgcc
                      -Wl,--gc-sections)
  target_compile_options(vantle_grpc INTERFACE -fno-pie)
else()
  pkg_check_modules(GRPCPP REQUIRED IMPORTED_TARGET grpc++ protobuf openssl)
  target_link_libraries(vantle_grpc INTERFACE PkgConfig::GRPCPP Threads::Threads)
endif()

# OpenSSL alone, for code that needs crypto but not gRPC (it then comes from the same archive).
add_library(vantle_openssl INTERFACE)
if(VANTLE_STATIC_DEPS)
  target_link_libraries(vantle_openssl INTERFACE vantle_grpc)
else()
  pkg_check_modules(OPENSSL REQUIRED IMPORTED_TARGET openssl)
  target_link_libraries(vantle_openssl INTERFACE PkgConfig::OPENSSL)
endif()

# libcurl is never linked into the provider: the HTTP client loads it with dlopen at the first
# request, so start-up pays nothing for it. Only its headers are needed at build time.
pkg_check_modules(CURL_HEADERS REQUIRED libcurl)

find_path(MSGPACK_INCLUDE_DIR msgpack.hpp REQUIRED)
add_library(vantle_msgpack INTERFACE)
target_include_directories(vantle_msgpack SYSTEM INTERFACE ${MSGPACK_INCLUDE_DIR})
target_compile_definitions(vantle_msgpack INTERFACE MSGPACK_NO_BOOST)

if(VANTLE_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
