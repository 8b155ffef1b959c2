# Clang (14, Debian 12's) cannot lay out UBSan's function-type check around a coroutine's split
# parts: a translation unit with coroutines fails with "Cannot represent a difference across
# sections".
# The application's code (its roads are coroutines) and its tests leave that one check out; every
# other check stays, and the engine, which has no coroutines, keeps it too.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND CMAKE_CXX_FLAGS MATCHES "-fsanitize=[^ ]*undefined")
  add_compile_options(-fno-sanitize=function)
endif()
