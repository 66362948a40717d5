# Cross-building the programs for 64-bit Windows with Debian's mingw-w64
# compilers (the POSIX-thread flavour: std::thread and std::mutex need it).
# The libraries come from PC_WIN64_PREFIX, where scripts/windows/build.sh
# puts them; everything is linked in, so the programs need no DLL beside
# them. Programs built here run under wine64 for the tests.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(pc_host x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${pc_host}-gcc-posix)
set(CMAKE_CXX_COMPILER ${pc_host}-g++-posix)
set(CMAKE_RC_COMPILER ${pc_host}-windres)

if(NOT DEFINED PC_WIN64_PREFIX)
  if(DEFINED ENV{PC_WIN64_PREFIX})
    set(PC_WIN64_PREFIX $ENV{PC_WIN64_PREFIX})
  else()
    set(PC_WIN64_PREFIX /var/cache/parser-console/win64)
  endif()
endif()
set(CMAKE_FIND_ROOT_PATH ${PC_WIN64_PREFIX} /usr/${pc_host})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static libraries only: a program that runs from the unpacked zip alone.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(CMAKE_C_FLAGS_INIT "-DLIBARCHIVE_STATIC -DLIBXML_STATIC")
set(CMAKE_CXX_FLAGS_INIT "-DLIBARCHIVE_STATIC -DLIBXML_STATIC")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_CROSSCOMPILING_EMULATOR wine64)
