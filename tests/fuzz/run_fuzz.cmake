# A bounded fuzz run on a fresh copy of the seed corpus, so that the inputs the
# fuzzer adds stay in the build tree and never reach the repository. An input
# that fails is kept in ARTIFACTS, which the next run does not clear.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK} ${ARTIFACTS})
file(COPY ${CORPUS}/ DESTINATION ${WORK}/corpus)
execute_process(
  COMMAND ${FUZZER} -max_total_time=40 -timeout=10 -rss_limit_mb=2048 -max_len=8192
          -dict=${DICTIONARY} -artifact_prefix=${ARTIFACTS}/ -print_final_stats=1 ${WORK}/corpus
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "fuzz_compaction failed (${status}); the failing input is in ${ARTIFACTS}")
endif()
