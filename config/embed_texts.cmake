# Writes the C++ source that compiles in the five configuration texts of one build flavour.
# Run as a script at build time:
#   cmake -DOUTPUT=<file.cpp> -DHOST=<host> -DDISTRIBUTION=<file> -DUPDATE=<file>
#         -DPUBLIC_KEY=<file> -DHISTORICAL=<file> -DNEWS=<file> -P embed_texts.cmake
# "@HOST@" in the JSON texts becomes the distribution host. Every byte is kept as it stands (the
# news text keeps its CRLF line breaks); only the key text loses its surrounding white space, as
# the key reader would drop it anyway.
cmake_minimum_required(VERSION 3.25)
foreach(name OUTPUT HOST DISTRIBUTION UPDATE PUBLIC_KEY HISTORICAL NEWS)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "embed_texts.cmake: ${name} is required")
  endif()
endforeach()
if(NOT HOST MATCHES "^[a-z0-9.-]+$")
  message(FATAL_ERROR "embed_texts.cmake: the distribution host '${HOST}' is not a lower-case DNS name")
endif()


# file(READ) as text drops carriage returns, so the bytes are read as hexadecimal and the host
# is put in on the escaped form, where every byte starts with "\x" and nothing can match across
# two bytes.
function(escaped_bytes text out)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${text}")
  set(${out} "${escaped}" PARENT_SCOPE)
endfunction()
string(HEX "@HOST@" placeholder_hex)
escaped_bytes("${placeholder_hex}" placeholder)
string(HEX "${HOST}" host_hex)
escaped_bytes("${host_hex}" host_escaped)

function(template_literal file out)
  file(READ "${file}" hex HEX)
  escaped_bytes("${hex}" escaped)
  string(REPLACE "${placeholder}" "${host_escaped}" escaped "${escaped}")
  set(${out} "${escaped}" PARENT_SCOPE)
endfunction()

template_literal("${DISTRIBUTION}" distribution)
template_literal("${UPDATE}" update)
template_literal("${HISTORICAL}" historical)
template_literal("${NEWS}" news)
file(READ "${PUBLIC_KEY}" key)
string(STRIP "${key}" key)
string(HEX "${key}" key_hex)
escaped_bytes("${key_hex}" public_key)

set(source "// Generated at build time by config/embed_texts.cmake; do not edit.
#include \"embedded_config/texts.h\"

namespace tarnwhistle::embedded_config {

const Texts& compiled_texts() {
  static constexpr Texts kTexts{
      .distribution = \"${distribution}\",
      .update = \"${update}\",
      .public_key = \"${public_key}\",
      .historical = \"${historical}\",
      .news = \"${news}\",
  };
  return kTexts;
}

}  // namespace tarnwhistle::embedded_config
")
# Rewrite only on change, so an unchanged configuration rebuilds nothing.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
  if(previous STREQUAL source)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${source}")
