# Run by a layer_check_* test (cmake -DCOMPILER=... -DCHECK=DIR/NAME -P layer_check.cmake):
# NAME_owner.cpp must compile with the include path of the stray header's owner (the header
# exists where it may be included), and NAME.cpp with that of the layer under check (the header
# is out of its reach).
foreach(check ${CHECK}_owner ${CHECK})
  execute_process(COMMAND ${COMPILER} -std=c++20 -fsyntax-only @${check}.rsp ${check}.cpp
                  RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${check}.cpp:\n${errors}")
  endif()
endforeach()
