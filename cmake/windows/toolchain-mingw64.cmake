# Cross-compiling for 64-bit Windows with Debian's mingw-w64 GCC (the POSIX-threads flavour,
# which std::thread needs). Libraries are looked for only in QUILLMERE_DEPS_PREFIX, where
# scripts/build-windows installs the ones it builds, and in the mingw sysroot.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QUILLMERE_MINGW x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${QUILLMERE_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUILLMERE_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${QUILLMERE_MINGW}-windres)

set(QUILLMERE_DEPS_PREFIX "" CACHE PATH "Where the cross-built libraries are installed")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUILLMERE_DEPS_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${QUILLMERE_MINGW} ${QUILLMERE_DEPS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config files of the cross-built libraries only, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} "${QUILLMERE_DEPS_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# One executable with no DLL of the compiler's beside it: libstdc++, libgcc and winpthread
# linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Tests run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
