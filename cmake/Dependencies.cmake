# Third-party libraries, all from Debian's packages (scripts/setup.sh installs them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# Static executables, the C library included: a release runs on any Linux, whatever shared
# libraries the machine has or lacks, and the tests run what is released. Sanitizer and fuzz
# builds need the shared runtimes of their instrumentation, and stay dynamic.
if(VANTLE_STATIC_DEPS AND NOT VANTLE_SANITIZE AND NOT VANTLE_FUZZ)
  set(VANTLE_STATIC_EXECUTABLES ON)
  add_link_options(-static)
  set(ZLIB_USE_STATIC_LIBS ON)
else()
  set(VANTLE_STATIC_EXECUTABLES OFF)
endif()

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
  if(VANTLE_STATIC_EXECUTABLES)
    # Every executable is static already (see above): the archives are all the linker finds.
    target_link_libraries(vantle_grpc INTERFACE ${_grpc_static_libs} -latomic Threads::Threads)
  else()
    target_link_libraries(vantle_grpc INTERFACE
      -Wl,-Bstatic ${_grpc_static_libs} -Wl,-Bdynamic
      -ldl -lrt -latomic Threads::Threads)
    target_link_options(vantle_grpc INTERFACE -static-libstdc++ -static-libgcc)
  endif()
  # --gc-sections drops the archives' code that nothing reaches: fewer pages of the executable
  # become resident at start-up.
  target_link_options(vantle_grpc INTERFACE -no-pie -Wl,--gc-sections)
  target_compile_options(vantle_grpc INTERFACE -fno-pie)
else()
  pkg_check_modules(GRPCPP REQUIRED IMPORTED_TARGET grpc++ protobuf openssl)
  target_link_libraries(vantle_grpc INTERFACE PkgConfig::GRPCPP Threads::Threads)
endif()

# OpenSSL alone, for code that needs crypto but not gRPC (it then comes from the same archive).
add_library(vantle_openssl INTERFACE)
# vantle::status: abseil's Status and StatusOr, the result type of every layer, likewise.
add_library(vantle_status INTERFACE)
add_library(vantle::status ALIAS vantle_status)
if(VANTLE_STATIC_DEPS)
  target_link_libraries(vantle_openssl INTERFACE vantle_grpc)
  target_link_libraries(vantle_status INTERFACE vantle_grpc)
else()
  pkg_check_modules(OPENSSL REQUIRED IMPORTED_TARGET openssl)
  target_link_libraries(vantle_openssl INTERFACE PkgConfig::OPENSSL)
  pkg_check_modules(ABSL_STATUS REQUIRED IMPORTED_TARGET absl_statusor)
  target_link_libraries(vantle_status INTERFACE PkgConfig::ABSL_STATUS)
endif()

# vantle::curl: the lean libcurl that scripts/build-curl.sh builds from Debian's source package
# (http and https only), linked statically with its nghttp2, c-ares, OpenSSL and zlib. Nothing of
# it runs before the first request. A cross-build's toolchain file names the Debian architecture
# it builds for.
if(NOT VANTLE_CURL_ARCH)
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE VANTLE_CURL_ARCH
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endif()
execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/build-curl.sh --arch ${VANTLE_CURL_ARCH}
                        --print-prefix
                OUTPUT_VARIABLE _curl_prefix OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
# Not cached, and the script is a configure input: a new build recipe reaches existing build
# folders too.
set(VANTLE_CURL_PREFIX ${_curl_prefix})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/scripts/build-curl.sh)
if(NOT EXISTS ${VANTLE_CURL_PREFIX}/lib/libcurl.a)
  message(FATAL_ERROR "${VANTLE_CURL_PREFIX}/lib/libcurl.a is missing: run make setup"
                      " (for arm64: bash scripts/build-curl.sh --arch arm64)")
endif()
# vantle::nghttp2: the nghttp2 built beside it, which the tests' HTTP/2 server uses as well.
add_library(vantle_nghttp2 INTERFACE)
add_library(vantle::nghttp2 ALIAS vantle_nghttp2)
target_include_directories(vantle_nghttp2 SYSTEM INTERFACE ${VANTLE_CURL_PREFIX}/include)
target_link_libraries(vantle_nghttp2 INTERFACE ${VANTLE_CURL_PREFIX}/lib/libnghttp2.a)
add_library(vantle_curl INTERFACE)
add_library(vantle::curl ALIAS vantle_curl)
target_include_directories(vantle_curl SYSTEM INTERFACE ${VANTLE_CURL_PREFIX}/include)
# c-ares resolves host names for libcurl.
pkg_check_modules(CARES REQUIRED libcares)
target_link_libraries(vantle_curl INTERFACE ${VANTLE_CURL_PREFIX}/lib/libcurl.a vantle_nghttp2
                      -lcares vantle_openssl Threads::Threads)
if(NOT VANTLE_STATIC_DEPS)
  # A static link takes zlib from the list of vantle::grpc, beside OpenSSL.
  find_package(ZLIB REQUIRED)
  target_link_libraries(vantle_curl INTERFACE ZLIB::ZLIB)
endif()

find_path(MSGPACK_INCLUDE_DIR msgpack.hpp REQUIRED)
add_library(vantle_msgpack INTERFACE)
target_include_directories(vantle_msgpack SYSTEM INTERFACE ${MSGPACK_INCLUDE_DIR})
target_compile_definitions(vantle_msgpack INTERFACE MSGPACK_NO_BOOST)

if(VANTLE_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
