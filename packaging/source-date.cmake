# source-date.cmake - read by cpack as it makes the package: every file in the
# package carries one time, that of the source's last commit, so that two
# builds of one commit give the same bytes wherever and whenever they run.
# A build handed SOURCE_DATE_EPOCH (a distribution's) keeps it; a tree
# without its history takes the changelog's last entry.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  return()
endif()
execute_process(COMMAND git -C ${CPACK_GVX_SOURCE_DIR} log -1 --format=%ct
                OUTPUT_VARIABLE gvx_epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_QUIET RESULT_VARIABLE gvx_failed)
if(gvx_failed OR NOT gvx_epoch MATCHES "^[0-9]+$")
  execute_process(COMMAND dpkg-parsechangelog -l ${CPACK_GVX_SOURCE_DIR}/packaging/changelog
                          -S Timestamp
                  OUTPUT_VARIABLE gvx_epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
endif()
set(ENV{SOURCE_DATE_EPOCH} ${gvx_epoch})
