# cmake -DFROM=file -DTO=file -P CopyIfMissing.cmake: copies a settings file into place only when
# none is there yet, so a rebuild never overwrites what the program's user has changed.
if(NOT EXISTS "${TO}")
  configure_file("${FROM}" "${TO}" COPYONLY)
endif()
