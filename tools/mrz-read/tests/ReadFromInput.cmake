# Runs mrz-read --json with a file as its standard input and checks its exit status (0) and output.
#   cmake -DPROGRAM=path -DINPUT=file [-DEMULATOR=command] -DEXPECT=regex -P ReadFromInput.cmake
execute_process(COMMAND ${EMULATOR} ${PROGRAM} --json INPUT_FILE ${INPUT} RESULT_VARIABLE status
                OUTPUT_VARIABLE out ERROR_VARIABLE out)
message("${out}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "exit status ${status}, expected 0")
endif()
if(NOT out MATCHES "${EXPECT}")
  message(FATAL_ERROR "the output does not match: ${EXPECT}")
endif()
