# brantel_geomagnetic_table(COF_FILE <file> FUNCTION_NAME <name> OUTPUT_VARIABLE <var>)
# Adds the build step that turns a coefficient file into a C++ source defining
# `const GeomagneticCoefficients& <name>()`, and returns the source's path in <var>. The tests
# use it for the tables they check against published values.
function(brantel_geomagnetic_table)
  set(generator ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/generate_geomagnetic_table.cmake)
  cmake_parse_arguments(ARG "" "COF_FILE;FUNCTION_NAME;OUTPUT_VARIABLE" "" ${ARGN})
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${ARG_FUNCTION_NAME}.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DCOF_FILE=${ARG_COF_FILE} -DOUTPUT_FILE=${output}
            -DFUNCTION_NAME=${ARG_FUNCTION_NAME} -P ${generator}
    DEPENDS ${ARG_COF_FILE} ${generator}
    COMMENT "Compiling in the geomagnetic coefficients of ${ARG_COF_FILE}"
    VERBATIM)
  set(${ARG_OUTPUT_VARIABLE} ${output} PARENT_SCOPE)
endfunction()
