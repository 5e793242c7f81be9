# Every library the project uses, found once here so that each subsystem
# only names the imported targets.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

pkg_check_modules(LUAJIT REQUIRED IMPORTED_TARGET luajit)
pkg_check_modules(PHYSFS REQUIRED IMPORTED_TARGET physfs)
pkg_check_modules(VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)
# The encoder only writes the Ogg files of the tests and benchmarks.
pkg_check_modules(VORBISENC REQUIRED IMPORTED_TARGET vorbisenc vorbis ogg)
pkg_check_modules(QRCODEGEN REQUIRED IMPORTED_TARGET qrcodegencpp)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
pkg_check_modules(GLESV2 REQUIRED IMPORTED_TARGET glesv2)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)

find_package(ZLIB REQUIRED)
find_package(LibLZMA REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(OpenAL REQUIRED)
find_package(absl CONFIG REQUIRED)
find_package(nlohmann_json CONFIG REQUIRED)
find_package(Protobuf REQUIRED)
find_package(OpenGL REQUIRED COMPONENTS EGL)
find_package(X11 REQUIRED)

find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
add_library(zantor_asio INTERFACE)
target_include_directories(zantor_asio SYSTEM INTERFACE ${ASIO_INCLUDE_DIR})
target_link_libraries(zantor_asio INTERFACE Threads::Threads)

# GCC's demangler in the form that writes through a callback and takes no
# memory from the allocator: the crash handler may run while the crashed
# thread holds the allocator's lock.
find_path(IBERTY_INCLUDE_DIR libiberty/demangle.h REQUIRED)
find_library(IBERTY_LIBRARY NAMES libiberty.a iberty REQUIRED)
add_library(zantor_iberty INTERFACE)
target_include_directories(zantor_iberty SYSTEM INTERFACE ${IBERTY_INCLUDE_DIR})
target_link_libraries(zantor_iberty INTERFACE ${IBERTY_LIBRARY})

if(ZANTOR_TESTS AND NOT ZANTOR_FUZZ)
  find_package(GTest REQUIRED)
endif()
if(ZANTOR_BENCHMARKS AND NOT ZANTOR_FUZZ)
  find_package(benchmark REQUIRED)
endif()
