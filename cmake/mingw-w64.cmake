# Cross-building for 64-bit Windows with Debian's mingw-w64 (the posix thread
# model, which std::thread needs). Libraries built for Windows are looked for
# in TARNIX_WINDOWS_DEPS only, never among the build machine's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TARNIX_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TARNIX_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARNIX_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TARNIX_MINGW_TRIPLET}-windres)

set(TARNIX_WINDOWS_DEPS "" CACHE PATH "Prefix of the libraries built for Windows")
set(TARNIX_WINDOWS_QT "" CACHE PATH "Prefix of Qt built for Windows")
set(CMAKE_FIND_ROOT_PATH /usr/${TARNIX_MINGW_TRIPLET} ${TARNIX_WINDOWS_DEPS} ${TARNIX_WINDOWS_QT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained .exe each: no libgcc, libstdc++ or winpthread DLL to ship.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Unicode Win32 API by default; Windows 7 and later.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)

# pkg-config sees only the Windows libraries.
if(TARNIX_WINDOWS_DEPS)
  set(ENV{PKG_CONFIG_LIBDIR} "${TARNIX_WINDOWS_DEPS}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
endif()

# GCC 12's -Wrestrict misfires inside libstdc++'s string concatenation
# (GCC bug 105329); it reports nothing about our code.
add_compile_options(-Wno-restrict)
