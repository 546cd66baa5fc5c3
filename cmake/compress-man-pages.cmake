# SPDX-License-Identifier: MIT
# Run by CPack on the staged files before they are packed: gzips the man
# pages as Debian's policy asks, without a name or time stamp in the header
# so that the same pages always give the same bytes.
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_DIRECTORY}/*/share/man/man*/*.[1-9]")
foreach(page IN LISTS pages)
  execute_process(COMMAND gzip -9n "${page}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
