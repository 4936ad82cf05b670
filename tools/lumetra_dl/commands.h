#pragma once

#include "arguments.h"
#include "engine/transfer/curl_transfer.h"

namespace velmor::lumetra_dl {

// Exit statuses of the tool.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// Writes the output line and the reason of a transfer that failed with `e` (one
// that could not start at all, such as a libcurl that cannot be loaded, included)
// and returns the exit status.
int report_transfer_error(const CurlError& e);

// Applies the proxy arguments to the transfer. Returns false and sets `error`
// for a proxy address that cannot be used.
bool configure_proxy(const Arguments& args, CurlTransfer& transfer, std::string& error);

// The three forms. Each writes its output lines to standard output (flushed as
// they happen) and its reason for failing to standard error, and returns the
// exit status.
int run_query(const Arguments& args, CurlTransfer& transfer);
int run_download(const Arguments& args, CurlTransfer& transfer);
int run_post(const Arguments& args, CurlTransfer& transfer);

}  // namespace velmor::lumetra_dl
