# Cross builds with Debian's cross compilers and multiarch libraries, their programs run under
# qemu-user: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/cross-toolchain.cmake -DKAVORN_CROSS_ARCH=armhf
# (armhf, arm64, i386 or s390x; tools/cross-test does it all and says what it needs).
set(KAVORN_CROSS_ARCH "" CACHE STRING "The Debian architecture built for: armhf, arm64, i386 or s390x")
# (The try_compile projects CMake makes get the architecture too.)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KAVORN_CROSS_ARCH)

if(KAVORN_CROSS_ARCH STREQUAL "armhf")
  set(triplet arm-linux-gnueabihf)
  set(multiarch arm-linux-gnueabihf)
  set(processor arm)
  set(qemu qemu-arm)
elseif(KAVORN_CROSS_ARCH STREQUAL "arm64")
  set(triplet aarch64-linux-gnu)
  set(multiarch aarch64-linux-gnu)
  set(processor aarch64)
  set(qemu qemu-aarch64)
elseif(KAVORN_CROSS_ARCH STREQUAL "i386")
  set(triplet i686-linux-gnu)
  set(multiarch i386-linux-gnu)
  set(processor i686)
  set(qemu qemu-i386)
elseif(KAVORN_CROSS_ARCH STREQUAL "s390x")
  set(triplet s390x-linux-gnu)
  set(multiarch s390x-linux-gnu)
  set(processor s390x)
  set(qemu qemu-s390x)
else()
  message(FATAL_ERROR "KAVORN_CROSS_ARCH must be armhf, arm64, i386 or s390x, not \"${KAVORN_CROSS_ARCH}\"")
endif()

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${processor})
set(CMAKE_C_COMPILER ${triplet}-gcc)
set(CMAKE_CXX_COMPILER ${triplet}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${multiarch})
# Libraries and headers from the architecture's own multiarch directories (/usr/lib/${multiarch})
# and the cross compiler's; programs (tmux, groff) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# binfmt_misc may not be there: every program of the build, the tests and what they start, runs
# through the emulator with the architecture's C library. Where the architecture's own C library is
# installed (multiarch, libc6:${KAVORN_CROSS_ARCH}), the programs run on it as on the machine itself:
# the cross compiler's dynamic loader (/usr/${triplet}) would otherwise be paired with that newer
# libc.so.6, found through the build machine's loader cache, and every forked child crashes or hangs.
# Without it, the cross compiler's loader is started by name with the cross libraries: qemu's
# "-L /usr/${triplet}" would also take every path beginning with "/" as one below it (SFPATH=/tmp/...).
if(EXISTS /lib/${multiarch}/libc.so.6)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${qemu} -L /)
else()
  file(GLOB loader /usr/${triplet}/lib/ld*.so.*)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${qemu} ${loader} --library-path /usr/${triplet}/lib)
endif()
