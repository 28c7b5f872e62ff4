# Turns a World Magnetic Model coefficient file (COF layout) into a C++ source that defines one
# compiled-in GeomagneticCoefficients table, so the filter never reads the file at run time.
#
#   cmake -DCOF_FILE=<in.COF> -DOUTPUT_FILE=<out.cpp> -DFUNCTION_NAME=<name> -P generate_geomagnetic_table.cmake
#
# The file must hold the header line (epoch, model name, release date), then exactly one line
# "n m g h g_dot h_dot" for every n = 1..12 and m = 0..n in that order, then the closing lines of
# 9s. Anything else stops the build with a message naming the file and the line.

foreach(required COF_FILE OUTPUT_FILE FUNCTION_NAME)
  if(NOT DEFINED ${required} OR "${${required}}" STREQUAL "")
    message(FATAL_ERROR "generate_geomagnetic_table: ${required} is not set")
  endif()
endforeach()
if(NOT FUNCTION_NAME MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
  message(FATAL_ERROR "generate_geomagnetic_table: '${FUNCTION_NAME}' is not a C++ identifier")
endif()
if(NOT EXISTS "${COF_FILE}")
  message(FATAL_ERROR "${COF_FILE}: coefficient file not found")
endif()

set(max_degree 12)
set(number "-?[0-9]+\\.?[0-9]*")
set(header_pattern "^[ \t]*([0-9]+\\.[0-9]+)[ \t]+([A-Za-z0-9_.-]+)[ \t]+([0-9]+-[0-9]+-[0-9]+)[ \t\r]*$")
set(row_pattern "^[ \t]*([0-9]+)[ \t]+([0-9]+)[ \t]+(${number})[ \t]+(${number})[ \t]+(${number})[ \t]+(${number})[ \t\r]*$")
set(end_pattern "^[ \t]*9999999999+[ \t\r]*$")

file(STRINGS "${COF_FILE}" lines)
list(LENGTH lines line_count)
if(line_count EQUAL 0)
  message(FATAL_ERROR "${COF_FILE}: empty coefficient file")
endif()

list(GET lines 0 header)
if(NOT header MATCHES "${header_pattern}")
  message(FATAL_ERROR "${COF_FILE}:1: expected the header 'epoch name release-date', found '${header}'")
endif()
set(epoch_year "${CMAKE_MATCH_1}")
set(model_name "${CMAKE_MATCH_2}")
set(release_date "${CMAKE_MATCH_3}")

set(expected_n 1)
set(expected_m 0)
set(rows "")
set(finished FALSE)
math(EXPR last_index "${line_count} - 1")
foreach(index RANGE 1 ${last_index})
  list(GET lines ${index} line)
  math(EXPR line_number "${index} + 1")
  if(finished)
    if(NOT line MATCHES "${end_pattern}" AND NOT line MATCHES "^[ \t\r]*$")
      message(FATAL_ERROR "${COF_FILE}:${line_number}: unexpected line after the closing 9s: '${line}'")
    endif()
    continue()
  endif()
  if(line MATCHES "${end_pattern}")
    set(finished TRUE)
    continue()
  endif()
  if(NOT line MATCHES "${row_pattern}")
    message(FATAL_ERROR "${COF_FILE}:${line_number}: expected 'n m g h g_dot h_dot', found '${line}'")
  endif()
  set(n "${CMAKE_MATCH_1}")
  set(m "${CMAKE_MATCH_2}")
  set(g "${CMAKE_MATCH_3}")
  set(h "${CMAKE_MATCH_4}")
  set(g_dot "${CMAKE_MATCH_5}")
  set(h_dot "${CMAKE_MATCH_6}")
  if(expected_n GREATER max_degree)
    message(FATAL_ERROR "${COF_FILE}:${line_number}: more rows than degree ${max_degree} allows")
  endif()
  if(NOT n EQUAL expected_n OR NOT m EQUAL expected_m)
    message(FATAL_ERROR
      "${COF_FILE}:${line_number}: expected the row n=${expected_n} m=${expected_m}, found n=${n} m=${m}")
  endif()
  # A zonal term (m = 0) has no sine part; a non-zero one means the columns are shifted.
  if(m EQUAL 0 AND (NOT h MATCHES "^-?0+\\.?0*$" OR NOT h_dot MATCHES "^-?0+\\.?0*$"))
    message(FATAL_ERROR "${COF_FILE}:${line_number}: the zonal term n=${n} m=0 has a non-zero h or h_dot")
  endif()
  string(APPEND rows "        {${g}, ${h}, ${g_dot}, ${h_dot}},  // n=${n} m=${m}\n")
  if(expected_m EQUAL expected_n)
    math(EXPR expected_n "${expected_n} + 1")
    set(expected_m 0)
  else()
    math(EXPR expected_m "${expected_m} + 1")
  endif()
endforeach()

if(NOT finished)
  message(FATAL_ERROR "${COF_FILE}: the closing line of 9s is missing")
endif()
if(expected_n LESS_EQUAL max_degree)
  message(FATAL_ERROR
    "${COF_FILE}: the table stops before n=${expected_n} m=${expected_m}; degree ${max_degree} is needed")
endif()

get_filename_component(cof_name "${COF_FILE}" NAME)
set(content "// Generated at build time from ${cof_name} (${model_name}, released ${release_date}).
// Do not edit: change the coefficient file instead.
#include \"sim/navigation/geomagnetic_coefficients.h\"

const GeomagneticCoefficients& ${FUNCTION_NAME}() {
    static constexpr GeomagneticCoefficients table{
        \"${model_name}\",
        ${epoch_year},
        {{
${rows}        }}};
    return table;
}
")

file(WRITE "${OUTPUT_FILE}" "${content}")
