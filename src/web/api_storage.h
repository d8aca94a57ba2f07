// The honest space figure of a scan: what moving its duplicates out and purging them would
// really give back, beside the sizes the report counts (review/space_accounting.h).
#pragma once
#include <atomic>
#include <string>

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
// with the storage answer; 404 "Scan not found.". While no review action ended since the members
// were last found unchanged, the kept overview is given without reading them, and they are read
// again in the background, so that a change made by another program shows in the next answer.
Response get_scan_overview(const Request& request, App& app);

// Works out the storage answer and the overview of the stored scan `scan_id` and keeps them, as
// the first request would; gives up between two steps once `stopping` is set, keeping nothing.
// Throws what the first request would answer as a failure.
void keep_scan_account(ScanStore& scans, const std::string& scan_id,
                       const std::atomic<bool>& stopping);

// Called when a review action ends, whatever its outcome: it may have moved members of any scan,
// so no kept overview is given again before its members were read anew.
void note_review_action_ended();

// Whether answers are kept for `scan_id` as it is stored now (they may still be given again
// only after every member was found unchanged).
bool scan_account_kept(ScanStore& scans, const std::string& scan_id);
}  // namespace quillmere
