# Each layer library sees its own headers and those of the layers it links, and no others, so
# that an include against the direction of the layers fails to compile. src/ itself is never on
# an include path (src/app/ holds two layers): each layer gets an include root in the build
# tree that links to its own headers only, under their usual names ("app/rate_app.h").

# quillmere_layer(TARGET): the headers among TARGET's sources become includable by TARGET and by
# whatever links it, through TARGET's own include root.
function(quillmere_layer target)
  set(root ${CMAKE_BINARY_DIR}/layers/${target})
  file(REMOVE_RECURSE ${root})  # a header that left the layer leaves its root too
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "^src/(.+\\.h)$")
      continue()
    endif()
    set(link ${root}/${CMAKE_MATCH_1})
    get_filename_component(dir ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${source} ${link} SYMBOLIC COPY_ON_ERROR)
  endforeach()
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# quillmere_layer_check(NAME TARGET ALLOWED STRAY): a test that compiles, with the include path
# of TARGET's sources, a file that includes ALLOWED (which must be found) and then STRAY (which
# must not be). It passes only when the compiler names STRAY as the missing file.
function(quillmere_layer_check name target allowed stray)
  set(dir ${CMAKE_BINARY_DIR}/layer_checks)
  file(CONFIGURE OUTPUT ${dir}/${name}.cpp
       CONTENT "#include \"${allowed}\"\n#include \"${stray}\"\n" @ONLY)
  file(GENERATE OUTPUT ${dir}/${name}.rsp CONTENT
       "-I$<JOIN:$<TARGET_PROPERTY:${target},INTERFACE_INCLUDE_DIRECTORIES>,\n-I>\n")
  add_test(NAME layer_check_${name}
           COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 -fsyntax-only @${dir}/${name}.rsp
                   ${dir}/${name}.cpp)
  # GCC: "STRAY: No such file or directory"; clang: "'STRAY' file not found".
  string(REPLACE "." "\\." stray_pattern ${stray})
  set_tests_properties(layer_check_${name} PROPERTIES LABELS unit
    PASS_REGULAR_EXPRESSION "${stray_pattern}: No such file|'${stray_pattern}' file not found")
endfunction()
