# Writes OUTPUT, the manual page INPUT compressed as Debian compresses its
# pages (gzip -9n: the best compression, and no name or time stamp in the
# file, so that a page always gives the same bytes). Run with cmake -P at
# build time; GZIP is the gzip program.
execute_process(COMMAND "${GZIP}" -9nc "${INPUT}"
                OUTPUT_FILE "${OUTPUT}.tmp" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${OUTPUT}.tmp")
  message(FATAL_ERROR "gzip ${INPUT}: ${status}")
endif()
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
