// The honest space figure of a scan: what moving its duplicates out and purging them would
// really give back, beside the sizes the report counts (review/space_accounting.h).
#pragma once
#include "web/app.h"

namespace quillmere {
// GET "/api/scan/<scan_id>/storage": {"scan_id", "duplicate_bytes", "reclaimable_bytes",
// "groups": [{"group_id", "duplicate_bytes", "reclaimable_bytes", "shared": [...]}]} in the
// groups' order; 404 "Scan not found.". The answer is kept per scan and given again while every
// member's identity, size and times are as they were; any change computes it anew.
Response get_scan_storage(const Request& request, App& app);

// GET "/api/scan/<scan_id>/overview": the dashboard's summary of the scan, {"scan_id",
// "reclaimable_bytes", "duplicate_bytes", "groups", "by_type": [{"type", "bytes", "groups"}],
// "by_folder": [{"folder", "bytes", "groups"}]} (review/space_overview.h); kept and computed anew
// with the storage answer; 404 "Scan not found.".
Response get_scan_overview(const Request& request, App& app);
}  // namespace quillmere
