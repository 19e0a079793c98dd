# quillmere_free_port(VARIABLE DOC): a cache variable holding a loopback TCP port for a test
# server, chosen when the build folder is first configured so that two checkouts testing at
# once do not meet on one port; a value given with -DVARIABLE=PORT is kept as it is. The first
# candidate comes from a hash of the build folder and variable, the next ones follow it, and
# a port some socket is listening on now is passed over. The range lies below Linux's
# ephemeral ports (32768-60999): a port from those can be held at any moment by the other
# tests' loopback connections (or their TIME_WAIT), and the server could not bind.
function(quillmere_free_port variable doc)
  if(DEFINED CACHE{${variable}})
    return()
  endif()
  set(first 20000)
  set(count 12000)
  set(listening "")
  foreach(table /proc/net/tcp /proc/net/tcp6)
    if(EXISTS ${table})
      file(READ ${table} text)
      string(APPEND listening "${text}")
    endif()
  endforeach()
  string(SHA1 hash "${CMAKE_BINARY_DIR}/${variable}")
  string(SUBSTRING ${hash} 0 6 hash)
  math(EXPR offset "0x${hash} % ${count}")
  foreach(step RANGE 0 50)
    math(EXPR port "${first} + (${offset} + ${step}) % ${count}")
    math(EXPR hex "${port}" OUTPUT_FORMAT HEXADECIMAL)
    string(SUBSTRING ${hex} 2 -1 hex)
    string(TOUPPER ${hex} hex)
    # A line of the tables: "sl local_address:port remote_address:port state ..."; 0A listens.
    if(NOT listening MATCHES ":${hex} [0-9A-F]+:[0-9A-F]+ 0A ")
      break()
    endif()
  endforeach()
  set(${variable} ${port} CACHE STRING "${doc}")
endfunction()
