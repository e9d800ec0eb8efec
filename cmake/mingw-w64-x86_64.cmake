# Cross build for 64-bit Windows with Debian's MinGW-w64 (POSIX threads
# flavour): cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake ...
# Tests run under Wine. pkg-config is pointed away from the host's libraries,
# so no Linux package (GStreamer, Qt) can slip into a Windows build.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)

# VANTREL_WINDOWS_SDK: the prefix of the Windows builds of GLib, GStreamer,
# FFmpeg, Qt and libyuv that scripts/windows-sdk makes; needed for
# VANTREL_WITH_MEDIA. Headers and libraries are found only there and in
# MinGW-w64's own prefix, never in the build machine's /usr/include or /usr/lib.
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VANTREL_WINDOWS_SDK)
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET} ${VANTREL_WINDOWS_SDK})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Only Windows packages of the target's own prefixes count.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/${MINGW_TRIPLET}/lib/pkgconfig")
if(VANTREL_WINDOWS_SDK)
  set(ENV{PKG_CONFIG_LIBDIR} "${VANTREL_WINDOWS_SDK}/lib/pkgconfig:$ENV{PKG_CONFIG_LIBDIR}")
  # Qt's code generators (moc, rcc, uic) are the build machine's own.
  set(QT_HOST_PATH /usr)
endif()
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# The runtime libraries are linked in, so an executable needs no MinGW DLL
# beside it (under Wine or on a user's machine).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Tests and other built programs run under Wine.
find_program(WINE_PROGRAM NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(WINE_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE_PROGRAM})
endif()
