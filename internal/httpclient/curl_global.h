// libcurl's process-wide initialisation, done by the first request instead of at start-up, so that
// a process that never sends a request pays nothing for it. Thread-safe.
#pragma once

#include <string>

namespace vantle::httpclient {

// Runs curl_global_init once per process; later calls return the first outcome: "" when libcurl is
// ready, otherwise why it cannot be used.
const std::string& InitCurl();

}  // namespace vantle::httpclient
