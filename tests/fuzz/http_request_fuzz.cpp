// Fuzz target: the live server's reading of a request, as a client sends
// it. The first byte says how the rest comes (in pieces of 1 to 256 bytes);
// read in pieces or whole, a request is read alike: still coming, whole
// within its limits, or refused with a status and one line of plain text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "deckhost/live/http_framing.h"
#include "tests/fuzz/fuzz_checks.h"

using namespace deckhost;

namespace {

RequestScan read_in_pieces(std::string_view bytes, size_t piece, const RequestLimits& limits) {
    RequestScan scan;
    for (size_t n = std::min(piece, bytes.size());; n = std::min(n + piece, bytes.size())) {
        scan_request(bytes.substr(0, n), scan, limits);
        fuzzcheck::require(scan.at <= n, "a scan never passes the bytes it was given");
        if (scan.stage == RequestScan::Stage::complete ||
            scan.stage == RequestScan::Stage::refused || n == bytes.size()) {
            return scan;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const size_t piece = static_cast<size_t>(data[0]) + 1;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    // Small limits, so that the fuzzer reaches them.
    RequestLimits limits;
    limits.max_request_line = 64;
    limits.max_head = 256;
    limits.max_body = 128;

    const RequestScan whole = read_in_pieces(bytes, bytes.size() + 1, limits);
    const RequestScan pieces = read_in_pieces(bytes, piece, limits);
    fuzzcheck::require_lazily(
        whole.stage == pieces.stage && whole.status == pieces.status && whole.body == pieces.body,
        "a request reads alike whole and in pieces",
        [&] { return whole.reason + " / " + pieces.reason; });
    if (whole.stage == RequestScan::Stage::refused) {
        fuzzcheck::require(whole.status >= 400 && whole.status < 600, "a refusal is a 4xx or 5xx");
        fuzzcheck::require(!whole.reason.empty() && whole.reason.find('\n') == std::string::npos &&
                               fuzzcheck::is_plain_text(whole.reason),
                           "a refusal is one plain line", whole.reason);
        const std::string answer = plain_answer(whole.status, whole.reason);
        fuzzcheck::require(answer.compare(0, 9, "HTTP/1.1 ") == 0, "a refusal is an answer");
    }
    if (whole.stage == RequestScan::Stage::complete) {
        fuzzcheck::require(whole.body.size() <= limits.max_body, "a body within its limit");
        fuzzcheck::require(whole.head.length <= limits.max_head, "a head within its limit");
        fuzzcheck::require(!whole.head.path.empty() && whole.head.path[0] == '/',
                           "a request's path starts at the root", whole.head.path);
        (void)query_value(whole.head.query, "since");
        (void)whole.head.expects_continue();
    }
    return 0;
}
