# quillmere_embed(INPUT SYMBOL OUTPUT): generates OUTPUT, a C++ source that defines
#   extern const unsigned char SYMBOL[]; extern const std::size_t SYMBOL_size;
# holding the bytes of INPUT, regenerated whenever INPUT changes.
set(QUILLMERE_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_file.cmake)
function(quillmere_embed input symbol output)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DSYMBOL=${symbol} -DOUTPUT=${output}
            -P ${QUILLMERE_EMBED_SCRIPT}
    DEPENDS ${input} ${QUILLMERE_EMBED_SCRIPT}
    COMMENT "Embedding ${input}"
    VERBATIM)
endfunction()
