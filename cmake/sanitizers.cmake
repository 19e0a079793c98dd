# QUILLMERE_SANITIZE: "address" (AddressSanitizer with UndefinedBehaviorSanitizer) or "thread"
# (ThreadSanitizer) for every target; empty for a plain build. Any report stops the program.
# QUILLMERE_FUZZ: also instrument for libFuzzer and build the fuzz harnesses (clang only).
set(QUILLMERE_SANITIZE "" CACHE STRING "Sanitizer build: empty, address or thread")
option(QUILLMERE_FUZZ "Build the libFuzzer harnesses (needs clang)" OFF)

if(QUILLMERE_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
elseif(QUILLMERE_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT QUILLMERE_SANITIZE STREQUAL "")
  message(FATAL_ERROR "QUILLMERE_SANITIZE must be empty, address or thread")
endif()

if(QUILLMERE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QUILLMERE_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
