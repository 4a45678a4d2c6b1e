# The native fuzzers in the test run: built once with the host's clang, then
# each replays its seeds (the kept findings among them) and fuzzes a few
# seconds from a fixed seed. tests/fuzz/run.sh runs them at length.
set(MAILVANE_FUZZERS pop3_session pop3_reply header cache language http_date decode update_readers imap_response)
add_test(NAME fuzz_build COMMAND ${CMAKE_CURRENT_LIST_DIR}/run.sh --build)
set_tests_properties(fuzz_build PROPERTIES
  FIXTURES_SETUP fuzz_build TIMEOUT 900
  ENVIRONMENT "MAILVANE_FUZZ_DIR=${CMAKE_BINARY_DIR}/fuzz")
foreach(name ${MAILVANE_FUZZERS})
  add_test(NAME fuzz_${name} COMMAND ${CMAKE_CURRENT_LIST_DIR}/run.sh --short ${name})
  set_tests_properties(fuzz_${name} PROPERTIES
    FIXTURES_REQUIRED fuzz_build TIMEOUT 120
    ENVIRONMENT "MAILVANE_FUZZ_DIR=${CMAKE_BINARY_DIR}/fuzz")
endforeach()
