# Cross build for 64-bit Windows with Debian's MinGW-w64, the posix thread model (it has
# std::thread and std::mutex). Used by scripts/build-windows.sh and scripts/windows-deps.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(OV_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${OV_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${OV_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${OV_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${OV_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${OV_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# Libraries and headers come from MinGW's root and from the libraries scripts/windows-deps.sh
# builds (OV_MINGW_DEPS, by default <build>/deps); programs are the build machine's.
if(NOT DEFINED OV_MINGW_DEPS)
    set(OV_MINGW_DEPS "${CMAKE_BINARY_DIR}/deps")
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${OV_MINGW_TRIPLE} "${OV_MINGW_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under Wine, through a wrapper that says how a failed one ended (CTest and
# gtest's test discovery both go through the emulator).
get_filename_component(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh"
                       ABSOLUTE)
