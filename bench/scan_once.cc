// One whole scan of the folder named by the first argument, the review folder going under the
// second; prints the records report's path. Used by bench/compare.py where the server of the
// build at hand does not serve POST "/api/scan" yet.
#include <cstdio>
#include <string>

#include "foundation/errors.h"
#include "scanning/scan_run.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: scan_once FOLDER OUTPUT_ROOT\n");
    return 2;
  }
  quillmere::ScanRequest request;
  request.folders = {argv[1]};
  request.output_root = std::string(argv[2]);
  try {
    const quillmere::ScanResult result = quillmere::scan_folders(request);
    for (const auto& [key, path] : result.summary.report_paths) {
      if (key == "scan_records_json") std::printf("%s\n", path.c_str());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
