// The process-wide state every request handler receives, and the handler signature.
// One App is built at start-up, before the server accepts its first connection, and lives
// until the process ends; request threads share it, so each member guards its own state.
#pragma once
#include "foundation/settings.h"
#include "reports/review_registry.h"
#include "scanning/scan_run.h"
#include "web/account_precompute.h"
#include "web/request_body.h"
#include "web/responses.h"
#include "web/scan_jobs.h"
#include "web/scan_store.h"
#include "web/template_renderer.h"

namespace quillmere {
struct App {
  // Every scan the pages can show; start-up fills it from the home folder before serving, and
  // older scans are found by id in the registry of review folders.
  ScanStore scans{review_registry_path(settings().data_folder)};
  // The storage answer and overview of each newly stored scan, worked out in the background so
  // that the dashboard's first request finds them. Stopped after the jobs, before the store.
  AccountPrecompute accounts{scans};
  // Background scans, one at a time; each finished scan goes to the store before its job
  // shows "completed". Declared after the store, so it is stopped before the store goes.
  ScanJobManager jobs{scan_folders, [this](const ScanResult& result) {
                        scans.add(result);
                        accounts.add(result.summary.scan_id);
                      }};
  // The page templates, read from the template folder beside the program.
  TemplateRenderer renderer{settings().template_dir};
};

// A route handler: reads the request (and its body, when it needs one) and returns the answer.
// Failures it does not catch are answered 500 by the server.
using Handler = Response (*)(const Request& request, App& app);
}  // namespace quillmere
