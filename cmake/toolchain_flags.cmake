set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
find_package(Threads REQUIRED)

find_program(CCACHE ccache)
if(CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE})
endif()

add_compile_options(-Wall -Wextra -Wshadow -Wundef -Wvla -Wno-missing-field-initializers)
if(VISTELO_WERROR)
  add_compile_options(-Werror)
endif()

# Every double operation is rounded on its own, so that all builds compute the same bits.
add_compile_options(-ffp-contract=off)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86|i.86|AMD64")
  add_compile_options(-msse2 -mfpmath=sse)
else()
  set(VISTELO_SIMD OFF)
endif()
if(VISTELO_SIMD)
  add_compile_options(-mssse3)
endif()
add_compile_definitions(TVK_SIMD=$<BOOL:${VISTELO_SIMD}>)

if(VISTELO_SANITIZE)
  add_compile_options(-fsanitize=${VISTELO_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${VISTELO_SANITIZE})
endif()

# For everything that goes into the shared library: no C++ runtime, direct calls, and no build paths in the binary.
set(VISTELO_LIBRARY_FLAGS
  -fno-exceptions -fno-rtti -fno-semantic-interposition -fvisibility-inlines-hidden -ffunction-sections -fdata-sections
  -fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
if(VISTELO_FUZZ)
  list(APPEND VISTELO_LIBRARY_FLAGS -fsanitize=fuzzer-no-link)
endif()
