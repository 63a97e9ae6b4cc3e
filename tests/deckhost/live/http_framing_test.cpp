// The framing of the live server's requests: each row a request as a client
// sends it and what the server makes of it (whole, still coming, or refused
// with its status), read whole and again a byte at a time, which must agree.
#include "deckhost/live/http_framing.h"

#include <gtest/gtest.h>

namespace {

using namespace deckhost;

// One row of the table, run through both scan_whole and scan_bytewise. The body is compared only
// when status is 0, so the rows for refused and unfinished requests leave it empty.
struct Case {
    const char* what;
    std::string bytes;
    int status;  // 0: whole; -1: still coming; else refused with it
    std::string body;
};

std::string repeat(char c, size_t n) {
    return std::string(n, c);
}

// Must stay above kCases: both are built at run time, in the order they are defined, and two rows
// there copy this string.
const std::string kGet = "GET /api/state HTTP/1.1\r\nHost: h\r\n\r\n";

// Every row is scanned under the default RequestLimits. The two sizes refused with 413 are the
// same number, 65537, once in decimal and once as hexadecimal 10001, and both are refused before a
// byte of the body has come. Nine hexadecimal f's need 36 bits, too many for a 32-bit size, and
// give 400 instead. The over-long request line, header and chunk size line have no line end, so
// the refusal cannot wait for one.
const Case kCases[] = {
    {"a plain GET", kGet, 0, ""},
    {"HTTP/1.0", "GET / HTTP/1.0\r\n\r\n", 0, ""},
    {"a body by length", "POST /a HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", 0, "hello"},
    {"a body still coming", "POST /a HTTP/1.1\r\nContent-Length: 5\r\n\r\nhel", -1, ""},
    {"a head still coming", "GET / HTTP/1.1\r\nHost: h\r\n", -1, ""},
    {"chunked",
     "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5;x=y\r\nhello\r\n1\r\n!\r\n0\r\n\r\n",
     0, "hello!"},
    {"chunked with a trailer",
     "POST /a HTTP/1.1\r\nTransfer-Encoding: Chunked\r\n\r\n2\r\nok\r\n0\r\nT: v\r\n\r\n", 0, "ok"},
    {"chunked, the last chunk to come",
     "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n", -1, ""},
    {"the head's bytes after the request are not its", kGet + "GET / HTTP/1.1\r\n", 0, ""},
    {"two lengths", "POST /a HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 1\r\n\r\nx", 400, ""},
    {"a signed length", "POST /a HTTP/1.1\r\nContent-Length: +1\r\n\r\nx", 400, ""},
    {"a length and chunked",
     "POST /a HTTP/1.1\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n", 400, ""},
    {"another encoding", "POST /a HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", 501, ""},
    {"a body too long", "POST /a HTTP/1.1\r\nContent-Length: 65537\r\n\r\n", 413, ""},
    {"a chunk too long", "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n10001\r\n", 413,
     ""},
    {"a chunk size overflowing",
     "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nfffffffff\r\n", 400, ""},
    {"a chunk size not hexadecimal", "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
     400, ""},
    {"a chunk longer than its size",
     "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nokk\r\n0\r\n\r\n", 400, ""},
    {"a chunk's size line without end",
     "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1;" + repeat('x', 1100), 400, ""},
    {"a bare LF in a header", "GET / HTTP/1.1\r\nA: b\nC: d\r\n\r\n", 400, ""},
    {"a folded header", "GET / HTTP/1.1\r\nA: b\r\n c\r\n\r\n", 400, ""},
    {"a header without a name", "GET / HTTP/1.1\r\n: b\r\n\r\n", 400, ""},
    {"a space before the colon", "GET / HTTP/1.1\r\nHost : h\r\n\r\n", 400, ""},
    {"HTTP/0.9", "GET /\r\n\r\n", 400, ""},
    {"the HTTP/2 preface", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", 505, ""},
    {"an absolute target", "GET http://evil.example/ HTTP/1.1\r\n\r\n", 400, ""},
    {"a request line too long", "GET /" + repeat('a', 8200), 414, ""},
    {"a head too long", "GET / HTTP/1.1\r\nA: " + repeat('a', 17000), 431, ""},
    {"another expectation", "POST /a HTTP/1.1\r\nExpect: magic\r\nContent-Length: 1\r\n\r\n", 417,
     ""},
};

// Gives the scanner all the bytes in one call. ReadsTheHead passes a temporary string and looks at
// the result after it is gone, so what the scan keeps of the head has to be its own copy.
RequestScan scan_whole(const std::string& bytes) {
    RequestScan scan;
    scan_request(bytes, scan, RequestLimits{});
    return scan;
}

// Each call passes everything received so far, not just the new byte, and the same scan carries
// its progress from call to call: for "GET" the scanner sees "G", "GE", "GET".
RequestScan scan_bytewise(const std::string& bytes) {
    RequestScan scan;
    for (size_t n = 1; n <= bytes.size(); ++n) {
        scan_request(std::string_view(bytes).substr(0, n), scan, RequestLimits{});
        // A finished scan is not called again. In the row with a second request line behind kGet,
        // the scan should complete at byte 36, so the 16 bytes after it are never handed over
        // here, while scan_whole does see them; both must give an empty body.
        if (scan.stage == RequestScan::Stage::complete ||
            scan.stage == RequestScan::Stage::refused) {
            break;
        }
    }
    return scan;
}

// Puts a scan in the terms of Case::status. Stages other than complete and refused, such as body,
// count as still coming.
int outcome(const RequestScan& scan) {
    switch (scan.stage) {
        case RequestScan::Stage::complete:
            return 0;
        case RequestScan::Stage::refused:
            return scan.status;
        default:
            return -1;
    }
}

TEST(HttpFraming, ReadsEachRequestWholeOrByteByByteAlike) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        for (const RequestScan& scan : {scan_whole(c.bytes), scan_bytewise(c.bytes)}) {
            EXPECT_EQ(outcome(scan), c.status) << scan.reason;
            if (c.status == 0) {
                EXPECT_EQ(scan.body, c.body);
            }
            // A refusal must give its reason, and on a single line, even where the refused bytes
            // themselves hold a line feed, as in the bare LF row.
            if (c.status > 0) {
                EXPECT_EQ(scan.reason.find('\n'), std::string::npos);
                EXPECT_FALSE(scan.reason.empty());
            }
        }
    }
}

TEST(HttpFraming, ReadsTheHead) {
    // The name HOST is found as "host", and the spaces on both sides of its value are dropped. The
    // path comes out decoded, while the query stays as sent and is decoded by query_value.
    const RequestScan scan = scan_whole(
        "GET /a%20b/c.js?since=5&x HTTP/1.1\r\nHOST:  127.0.0.1:1 \r\nRange: bytes=0-\r\n\r\n");
    ASSERT_EQ(scan.stage, RequestScan::Stage::complete);
    EXPECT_EQ(scan.head.method, "GET");
    EXPECT_EQ(scan.head.path, "/a b/c.js");
    EXPECT_EQ(scan.head.query, "since=5&x");
    EXPECT_EQ(scan.head.header("host"), "127.0.0.1:1");
    EXPECT_FALSE(scan.head.expects_continue());
    EXPECT_EQ(query_value(scan.head.query, "since"), "5");
    // A name without "=" is present with an empty value; a name that is not there at all gives
    // nullopt.
    EXPECT_EQ(query_value(scan.head.query, "x"), "");
    EXPECT_EQ(query_value(scan.head.query, "limit"), std::nullopt);
    // %41 is "A" and "+" a space, and of two values under one name the first is taken.
    EXPECT_EQ(query_value("a=%41+b&a=2", "a"), "A b");
    // Hexadecimal digits count in either case, so %2e and %2E both become a dot. The malformed %zz
    // and the cut-off %4 stay as written.
    EXPECT_EQ(percent_decoded("%2e%2E/%zz%4", false), "../%zz%4");
}

// A client that asks leave to send its body can be told so once its head
// is read, before the body comes.
TEST(HttpFraming, KnowsAHeadBeforeItsBody) {
    // Nine bytes are announced and none follow, so the scan rests in the body stage with its head
    // already usable.
    const RequestScan scan = scan_whole(
        "POST /api/action HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 9\r\n\r\n");
    EXPECT_EQ(scan.stage, RequestScan::Stage::body);
    EXPECT_TRUE(scan.head_read());
    EXPECT_TRUE(scan.head.expects_continue());
}

// However the bytes come, each is looked at a bounded number of times: a
// head trickled a byte at a time costs about what it costs whole.
TEST(HttpFraming, ReadsInOnePass) {
    const std::string head = "GET / HTTP/1.1\r\nX: " + repeat('a', 15000);
    RequestScan scan;
    for (size_t n = 1; n <= head.size(); ++n) {
        scan_request(std::string_view(head).substr(0, n), scan, RequestLimits{});
        // After each call the scan must stand at the last byte given, even within a header line
        // that has not ended. One that went back to the line's start, or waited for its end, would
        // lag behind n and read the same bytes again.
        ASSERT_EQ(scan.at, n);
    }
}

// A 200 without a length is announced as chunked, and extra headers go before Connection. The 404,
// with no type, no length and the flag set, names neither a length nor an encoding.
TEST(HttpFraming, MakesAnswers) {
    EXPECT_EQ(answer_head(200, "application/json", 2, false),
              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
              "Connection: close\r\n\r\n");
    EXPECT_EQ(
        answer_head(200, "text/plain", std::nullopt, false, {{"A", "b"}}),
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\nA: b\r\n"
        "Connection: close\r\n\r\n");
    EXPECT_EQ(answer_head(404, "", std::nullopt, true),
              "HTTP/1.1 404 Not Found\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(plain_answer(413, "too long").substr(0, 31), "HTTP/1.1 413 Payload Too Large\r");
    // The size is written in hexadecimal: 26 bytes give "1a".
    EXPECT_EQ(body_chunk(std::string(26, 'x')), "1a\r\n" + std::string(26, 'x') + "\r\n");
    // An empty piece must give no bytes at all, because in chunked encoding a chunk of size 0 ends
    // the body.
    EXPECT_EQ(body_chunk(""), "");
}

}  // namespace
