# geomagnetic_table(COF_FILE <file> FUNCTION_NAME <name> OUTPUT_VARIABLE <var>)
# Adds the build step that turns a World Magnetic Model coefficient file into a C++ source
# defining `const GeomagneticCoefficients& <name>()` (sim/navigation/geomagnetic_coefficients.h),
# and returns the source's path in <var>. Any plug-in that flies a magnetic model, and the tests
# that check a table against published values, use this one generator.
function(geomagnetic_table)
  set(generator ${PROJECT_SOURCE_DIR}/cmake/generate_geomagnetic_table.cmake)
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
