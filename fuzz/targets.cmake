# The libFuzzer targets: fuzz/<name>.cc, each run on its seed corpus fuzz/corpus/<name>/ by
# scripts/fuzz. Built only with QUILLMERE_FUZZ, in a clang folder whose sanitizers include address.
set(FUZZ_TARGETS
  approval_state_fuzz
  http_request_fuzz
  iso_time_fuzz
  json_body_fuzz
  json_round_trip_fuzz
  names_fuzz
  preview_path_fuzz
  preview_query_fuzz
  report_file_fuzz
  restore_map_fuzz
  static_path_fuzz
  stored_report_fuzz
)
add_library(quillmere_fuzz_support STATIC fuzz/fuzz_support.cc)
target_link_libraries(quillmere_fuzz_support PUBLIC quillmere_core)
foreach(fuzz_target ${FUZZ_TARGETS})
  add_executable(${fuzz_target} fuzz/${fuzz_target}.cc)
  target_include_directories(${fuzz_target} PRIVATE fuzz)
  target_compile_options(${fuzz_target} PRIVATE -fsanitize=fuzzer)
  target_link_options(${fuzz_target} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${fuzz_target} PRIVATE quillmere_fuzz_support)
endforeach()
add_custom_target(fuzzers DEPENDS ${FUZZ_TARGETS})
