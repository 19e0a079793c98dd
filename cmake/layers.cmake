# Each layer library sees its own headers and those of the layers it links, and no others, so
# that an include against the direction of the layers fails to compile. src/ itself is never on
# an include path (src/app/ holds two layers): each layer gets include roots in the build tree
# that link to its own headers only, under their usual names ("app/rate_app.h"). The lint's
# header filter names build/layers/ for that reason (scripts/lint).

# quillmere_layer(TARGET [PUBLIC HEADER...]): the headers among TARGET's sources become
# includable by TARGET and by whatever links it, through TARGET's public include root
# (layers/TARGET/public). With PUBLIC, only the headers listed there (as "ui/ui.h") are; every
# other header of TARGET is its own, reachable from its sources and from the target
# TARGET_internal, which a test of the layer's insides links.
function(quillmere_layer target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PUBLIC")
  set(root ${CMAKE_BINARY_DIR}/layers/${target})
  file(REMOVE_RECURSE ${root})  # a header that left the layer leaves its root too
  get_target_property(sources ${target} SOURCES)
  set(private_headers)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "^src/(.+\\.h)$")
      continue()
    endif()
    set(header ${CMAKE_MATCH_1})
    if(NOT DEFINED arg_PUBLIC OR header IN_LIST arg_PUBLIC)
      set(link ${root}/public/${header})
      list(REMOVE_ITEM arg_PUBLIC ${header})
    else()
      set(link ${root}/private/${header})
      list(APPEND private_headers ${header})
    endif()
    get_filename_component(dir ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${source} ${link} SYMBOLIC COPY_ON_ERROR)
  endforeach()
  if(arg_PUBLIC)
    message(FATAL_ERROR "${target}: public headers that are not among its sources: ${arg_PUBLIC}")
  endif()
  file(MAKE_DIRECTORY ${root}/public)
  target_include_directories(${target} PUBLIC ${root}/public)
  if(private_headers)
    target_include_directories(${target} PRIVATE ${root}/private)
    add_library(${target}_internal INTERFACE)
    target_include_directories(${target}_internal INTERFACE ${root}/private)
    target_link_libraries(${target}_internal INTERFACE ${target})
  endif()
  set_property(GLOBAL APPEND PROPERTY QUILLMERE_LAYERS ${target})
endfunction()

# quillmere_layer_check(NAME TARGET ALLOWED STRAY): a test that STRAY is not reachable from
# TARGET's sources while ALLOWED is, and that STRAY is a header of some layer that may include
# it (its owner, found among the layers' roots), so that a renamed or removed STRAY fails the
# check instead of passing it for the wrong reason.
function(quillmere_layer_check name target allowed stray)
  set(dir ${CMAKE_BINARY_DIR}/layer_checks)
  set(owner "")
  get_property(layers GLOBAL PROPERTY QUILLMERE_LAYERS)
  foreach(layer IN LISTS layers)
    foreach(part public private)
      if(EXISTS ${CMAKE_BINARY_DIR}/layers/${layer}/${part}/${stray})
        set(owner ${layer})
      endif()
    endforeach()
  endforeach()
  file(CONFIGURE OUTPUT ${dir}/${name}.cpp CONTENT
       "#include \"@allowed@\"\n#if __has_include(\"@stray@\")\n#error \"@stray@ is reachable from @target@\"\n#endif\n"
       @ONLY)
  file(CONFIGURE OUTPUT ${dir}/${name}_owner.cpp CONTENT
       "#if !__has_include(\"@stray@\")\n#error \"@stray@ is a header of no layer\"\n#endif\n"
       @ONLY)
  file(GENERATE OUTPUT ${dir}/${name}.rsp CONTENT
       "-I$<JOIN:$<TARGET_PROPERTY:${target},INTERFACE_INCLUDE_DIRECTORIES>,\n-I>\n")
  if(owner)
    file(GENERATE OUTPUT ${dir}/${name}_owner.rsp CONTENT
         "-I$<JOIN:$<TARGET_PROPERTY:${owner},INCLUDE_DIRECTORIES>,\n-I>\n")
  else()
    file(GENERATE OUTPUT ${dir}/${name}_owner.rsp CONTENT "\n")
  endif()
  add_test(NAME layer_check_${name}
           COMMAND ${CMAKE_COMMAND} -DCOMPILER=${CMAKE_CXX_COMPILER} -DCHECK=${dir}/${name}
                   -P ${PROJECT_SOURCE_DIR}/cmake/layer_check.cmake)
  set_tests_properties(layer_check_${name} PROPERTIES LABELS unit)
endfunction()
