#pragma once
// The secret scan of a whole test run (scripts/scan-logs.sh): when TORVIK_LOG_SCAN_DIR is set, every
// log line a test captures and every secret a test hands the server are appended to files of this
// process in that folder; after the run the scan fails if any line holds any secret.

#include <string_view>

namespace torvik::testkit {

// Appends one captured log text. Any thread.
void ScanLogText(std::string_view text);
// Names a secret (a password or token the server was given). Texts shorter than 6 bytes are left
// out: they would match by chance. Any thread.
void NameSecret(std::string_view secret);

}  // namespace torvik::testkit
