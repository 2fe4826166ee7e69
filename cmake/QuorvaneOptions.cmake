# One place for the language level, warnings and sanitizers of every target.
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

function(quorvane_set_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra
    # Results must be bit-exact with the plain single-precision arithmetic:
    # never let the compiler fuse a multiply and an add.
    -ffp-contract=off)
  if(QV_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
      -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()
