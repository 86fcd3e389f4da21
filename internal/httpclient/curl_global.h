// libcurl's process-wide initialisation, done by the first request instead of at start-up, so that
// a process that never sends a request pays nothing for it. Thread-safe.
#pragma once

#include <absl/status/status.h>

namespace vantle::httpclient {

// Runs curl_global_init once per process; later calls return the first outcome: OK when libcurl
// is ready, otherwise an Internal status that says why it cannot be used.
const absl::Status& InitCurl();

}  // namespace vantle::httpclient
