#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QTimer>

#include "base/TextOps.h"
#include "common/EventLoopWait.h"
#include "common/Peers.h"
#include "net/HttpProt.h"
#include "net/HttpRecorder.h"
#include "net/ScriptedServer.h"

using lumi::test::HttpRecorder;
using lumi::test::httpResponse;
using lumi::test::ScriptedReply;
using lumi::test::scriptedReply;
using lumi::test::ScriptedServer;
using lumi::test::spinFor;
using lumi::test::waitUntil;
using Strings = std::vector<std::string>;

namespace {

std::string portOf(const ScriptedServer& s) {
    return std::to_string(s.port());
}

// Runs one GET to completion and returns once OnRequestDone has fired.
void runGet(THttpCli& cli, HttpRecorder& rec, int timeoutMs = 5000) {
    rec.attach(cli);
    cli.StartGet();
    ASSERT_TRUE(waitUntil([&] { return rec.done > 0; }, timeoutMs));
}

// A client that fetches one path from a server giving every request the same reply.
struct OneReply {
    ScriptedServer server;
    THttpCli cli;
    HttpRecorder rec;
    explicit OneReply(std::vector<std::string> chunks,
                      ScriptedReply::Ending ending = ScriptedReply::Ending::Close) {
        server.respond = [chunks, ending](const std::string&, int) {
            return scriptedReply(chunks, ending);
        };
    }
    void get(const std::string& path = "/") {
        cli.URL = server.url(path);
        runGet(cli, rec);
    }
};

TEST(HttpUrl, SplittingRules) {
    struct Case {
        const char* url;
        lumi::UrlParts want;
    };
    const Case cases[] = {
        {"http://h/a/b.cgi?x=1", {"http", "", "", "h", "", "/a/b.cgi?x=1"}},
        {"http://h", {"http", "", "", "h", "", ""}},
        {"h/x", {"", "", "", "h", "", "/x"}},
        {"http://u:p@h:81/x", {"http", "u", "p", "h", "81", "/x"}},
        {"http://u@h/x", {"http", "u", "", "h", "", "/x"}},
        {"ftp://a:b:c@h", {"ftp", "a", "b:c", "h", "", ""}},
        {"http://u:p@h", {"http", "u", "p", "h", "", ""}},
        {"/local/page", {"http", "", "", "", "", "/local/page"}},
        {"//h/x", {"http", "", "", "", "", "/h/x"}},
        {"/", {"http", "", "", "", "", ""}},
        {"HTTP:/x/y", {"http", "", "", "", "", "/x/y"}},
        {"http:x/y", {"http", "", "", "", "", "/y"}},
        {"mailto:a@b.c", {"mailto", "a", "", "b.c", "", ""}},
        {"p:3128", {"", "", "", "p", "3128", ""}},
        {"ttp://x/y", {"ttp", "", "", "x", "", "/y"}},
        {"", {"", "", "", "", "", ""}},
    };
    for (const Case& c : cases) {
        const lumi::UrlParts got = lumi::splitUrl(c.url);
        EXPECT_EQ(got.proto, c.want.proto) << c.url;
        EXPECT_EQ(got.user, c.want.user) << c.url;
        EXPECT_EQ(got.pass, c.want.pass) << c.url;
        EXPECT_EQ(got.host, c.want.host) << c.url;
        EXPECT_EQ(got.port, c.want.port) << c.url;
        EXPECT_EQ(got.path, c.want.path) << c.url;
    }
}

TEST(HttpUrl, LocationEdgesAndTargetEscaping) {
    const lumi::HttpAddress base{"h", "81", "/a/b/page.html?q=1"};
    struct Case {
        const char* location;
        std::string scheme, host, port, path;
    };
    const Case cases[] = {
        {"../../../x", "", "h", "81", "/x"},
        {"http:x?y", "", "h", "81", "/a/b/x?y"},
        {"", "", "h", "81", "/a/b/page.html?q=1"},
        {"#only", "", "h", "81", "/a/b/page.html?q=1"},
        {".", "", "h", "81", "/a/b/"},
        {"x/./y/../z", "", "h", "81", "/a/b/x/z"},
        {"HTTP://O:82", "", "O", "82", "/"},
        {"//u:p@o?q", "", "o", "", "/?q"},
        {"127.0.0.1:8080/x", "", "h", "81", "/a/b/127.0.0.1:8080/x"},
        {"FTP://o/x", "ftp", "h", "81", "/a/b/page.html?q=1"},
        {"HTTPS://o/x", "", "o", "", "/x"},
        {"https:/x", "", "h", "", "/x"}, // another scheme: the base's port does not carry over
        {"mailto:a@b", "mailto", "h", "81", "/a/b/page.html?q=1"},
    };
    for (const Case& c : cases) {
        const lumi::ResolvedLocation r = lumi::resolveLocation(base, c.location);
        EXPECT_EQ(r.unsupportedScheme, c.scheme) << c.location;
        EXPECT_EQ(r.address.host, c.host) << c.location;
        EXPECT_EQ(r.address.port, c.port) << c.location;
        EXPECT_EQ(r.address.path, c.path) << c.location;
    }
    EXPECT_EQ(lumi::escapeRequestTarget("/p q/\x01\x7f\xff\"<>\\^`{|}%4a%4%g?a=b&c#f"),
              "/p%20q/%01%7F%FF%22%3C%3E%5C%5E%60%7B%7C%7D%4a%254%25g?a=b&c");
    EXPECT_EQ(lumi::hostWithPort({"h", "80", ""}), "h");
    EXPECT_EQ(lumi::hostWithPort({"h", "", ""}), "h");
    EXPECT_EQ(lumi::hostWithPort({"h", "8080", ""}), "h:8080");
    EXPECT_EQ(lumi::hostWithPort({"h", "443", "", true}), "h");
    EXPECT_EQ(lumi::hostWithPort({"h", "80", "", true}), "h:80");
}

TEST(HttpUrl, Base64AndDateLine) {
    EXPECT_EQ(lumi::base64Encode(""), "");
    EXPECT_EQ(lumi::base64Encode("a"), "YQ==");
    EXPECT_EQ(lumi::base64Encode("ab"), "YWI=");
    EXPECT_EQ(lumi::base64Encode("abc"), "YWJj");
    EXPECT_EQ(lumi::base64Encode("user:pass"), "dXNlcjpwYXNz");
    EXPECT_EQ(lumi::base64Encode(std::string("\xff\xfe\x00", 3)), "//4A");
    EXPECT_EQ(lumi::httpDateText(QDateTime(QDate(2026, 12, 6), QTime(13, 2, 34))),
              "Sun, 06 Dec 2026 13:02:34");
    EXPECT_EQ(lumi::httpDateText(QDateTime(QDate(1999, 3, 1), QTime(7, 8, 9))),
              "Mon, 01 Mar 1999 07:08:09");
}

TEST(HttpClient, DirectGetSendsExactRequestAndFiresEventsInOrder) {
    ScriptedServer server;
    server.respond = [](const std::string&, int) {
        return scriptedReply({httpResponse("HTTP/1.0 200 OK",
                                   {"Content-Type: Text/Plain", "Content-Length: 5",
                                    "Set-Cookie: a=b", "WWW-Authenticate: Basic realm=x"},
                                   "hello")});
    };
    THttpCli cli;
    HttpRecorder rec;
    rec.attach(cli);
    cli.URL = server.url("/a/b.cgi?x=1");
    cli.StartGet();
    // A dotted host completes its lookup inside StartGet.
    EXPECT_EQ(rec.events, (Strings{"OnStateChange httpNotConnected", "OnStateChange httpDnsLookup",
                                   "OnStateChange httpDnsLookupDone"}));
    EXPECT_EQ(cli.DocName(), "b.cgi");
    ASSERT_TRUE(waitUntil([&] { return rec.done > 0; }));
    spinFor(30);

    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0],
              "GET /a/b.cgi?x=1 HTTP/1.0\r\n"
              "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
              "User-Agent: Mozilla/3.0 (compatible)\r\n"
              "Host: 127.0.0.1:" +
                  portOf(server) +
                  "\r\n"
                  "\r\n");
    const Strings want = {
        "OnStateChange httpNotConnected",
        "OnStateChange httpDnsLookup",
        "OnStateChange httpDnsLookupDone",
        "OnStateChange httpConnected",
        "OnSessionConnected",
        "OnStateChange httpWaitingHeader",
        "OnRequestHeaderBegin",
        "OnCommand GET /a/b.cgi?x=1 HTTP/1.0",
        "OnCommand Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*",
        "OnCommand User-Agent: Mozilla/3.0 (compatible)",
        "OnCommand Host: 127.0.0.1:" + portOf(server),
        "OnRequestHeaderEnd",
        "OnCommand ",
        "OnHeaderBegin",
        "OnHeaderData HTTP/1.0 200 OK",
        "OnHeaderData Content-Type: Text/Plain",
        "OnHeaderData Content-Length: 5",
        "OnCookie a=b (accept)",
        "OnHeaderData Set-Cookie: a=b",
        "OnHeaderData WWW-Authenticate: Basic realm=x",
        "OnStateChange httpWaitingBody",
        "OnHeaderEnd",
        "OnDocBegin",
        "OnDocData hello",
        "OnDocEnd",
        "OnStateChange httpReady",
        "OnRequestDone 1 0",
    };
    EXPECT_EQ(rec.events, want);
    EXPECT_EQ(cli.StatusCode(), 200);
    EXPECT_EQ(cli.ReasonPhrase(), "OK");
    EXPECT_EQ(cli.ContentType(), "text/plain");
    EXPECT_EQ(cli.ContentLength(), 5);
    EXPECT_EQ(cli.RcvdCount(), 5);
    EXPECT_EQ(cli.Location(), server.url("/a/b.cgi?x=1"));
    EXPECT_EQ(cli.RcvdHeader().size(), 5u);
    EXPECT_EQ(cli.AuthenticateRequests(), Strings{"Basic realm=x"});
    EXPECT_EQ(cli.State(), httpReady);
}

TEST(HttpClient, RequestLinesCarryEveryOptionInOrder) {
    ScriptedServer server;
    THttpCli cli;
    HttpRecorder rec;
    // The "proxy" is the scripted server, so the request arrives as a proxy would see it.
    cli.URL = "http://joe:s3cret@h.example:81/x";
    cli.Proxy = "127.0.0.1";
    cli.ProxyPort = portOf(server);
    cli.Sender = "me@example.org";
    cli.Reference = "http://ref.example/";
    cli.NoCache = true;
    cli.ModifiedSince = QDateTime(QDate(2026, 12, 6), QTime(13, 2, 34));
    cli.ProxyUsername = "pu";
    cli.ProxyPassword = "pp";
    cli.Cookie = "k=v; k2=v2";
    cli.ExtraHeaders = {"AIC-User-Agent: Lumisift/1.4", "X-Split: a\r\nHost: evil"};
    runGet(cli, rec);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0],
              "GET http://h.example:81/x HTTP/1.0\r\n"
              "From: me@example.org\r\n"
              "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
              "Referer: http://ref.example/\r\n"
              "User-Agent: Mozilla/3.0 (compatible)\r\n"
              "Host: h.example:81\r\n"
              "Pragma: no-cache\r\n"
              "If-Modified-Since: Sun, 06 Dec 2026 13:02:34 GMT\r\n"
              "Authorization: Basic am9lOnMzY3JldA==\r\n"
              "Proxy-Authorization: Basic cHU6cHA=\r\n"
              "Cookie: k=v; k2=v2\r\n"
              "AIC-User-Agent: Lumisift/1.4\r\n"
              "\r\n");
    EXPECT_EQ(cli.Username, "joe");
    EXPECT_EQ(cli.Password, "s3cret");
}

TEST(HttpClient, ProxyFormsAndDirectWithoutScheme) {
    ScriptedServer server;
    const std::string port = portOf(server);
    {
        // host:port names the port whatever ProxyPort says; a URL without scheme gets http://.
        THttpCli cli;
        HttpRecorder rec;
        cli.URL = "h.example/x";
        cli.Proxy = "127.0.0.1:" + port;
        cli.ProxyPort = "1";
        runGet(cli, rec);
        EXPECT_EQ(rec.error, 0);
    }
    {
        THttpCli cli;
        HttpRecorder rec;
        cli.URL = "http://h.example";
        cli.Proxy = "http://127.0.0.1:" + port + "/";
        runGet(cli, rec);
        EXPECT_EQ(rec.error, 0);
    }
    {
        // Directly, a URL without scheme connects to its host and asks for its path.
        THttpCli cli;
        HttpRecorder rec;
        cli.URL = "127.0.0.1:" + port + "/x";
        runGet(cli, rec);
        EXPECT_EQ(rec.error, 0);
        EXPECT_EQ(cli.StatusCode(), 200);
    }
    ASSERT_EQ(server.requests().size(), 3u);
    EXPECT_EQ(server.requests()[0].substr(0, server.requests()[0].find("\r\n")),
              "GET http://h.example/x HTTP/1.0");
    EXPECT_NE(server.requests()[0].find("\r\nHost: h.example\r\n"), std::string::npos);
    EXPECT_EQ(server.requests()[1].substr(0, server.requests()[1].find("\r\n")),
              "GET http://h.example HTTP/1.0");
    EXPECT_EQ(server.requests()[2].substr(0, server.requests()[2].find("\r\n")), "GET /x HTTP/1.0");
}

TEST(HttpClient, DocNameFromThePath) {
    const std::string base = "http://127.0.0.1:" + std::to_string(lumi::test::freeLoopbackPort());
    const std::pair<std::string, std::string> cases[] = {
        {"", "document.htm"},
        {"/", "document.htm"},
        {"/dir/", "dir"},
        {"/a/b.cgi?x=1", "b.cgi"},
        {"/pics/photo.JPG", "photo.JPG"},
        {"/" + std::string(300, 'n'), std::string(255, 'n')},
    };
    for (const auto& [path, want] : cases) {
        THttpCli cli;
        cli.URL = base + path;
        cli.StartGet();
        EXPECT_EQ(cli.DocName(), want) << path;
        cli.Abort();
    }
}

TEST(HttpClient, HeaderlessHtmlIsTheDocumentItself) {
    OneReply t({"<hTmL><head>\n<body>two\r\nthree\n"});
    t.get();
    EXPECT_EQ(t.cli.ContentType(), "text/html");
    EXPECT_EQ(t.cli.StatusCode(), 0);
    const int headerEnd = t.rec.indexOf("OnHeaderEnd");
    const int firstData = t.rec.indexOf("OnDocData");
    ASSERT_GE(headerEnd, 0);
    EXPECT_LT(headerEnd, firstData);
    // Lines already buffered reach body handling one by one, without their line ends.
    EXPECT_EQ(t.rec.events[static_cast<size_t>(firstData)], "OnDocData <hTmL><head>");
    EXPECT_EQ(t.rec.events[static_cast<size_t>(firstData) + 1], "OnDocData <body>two");
    EXPECT_EQ(t.rec.events[static_cast<size_t>(firstData) + 2], "OnDocData three");
    EXPECT_EQ(t.cli.RcvdCount(), 12 + 9 + 5);
    EXPECT_EQ(t.rec.error, 0);

    // A last line without a line end still reaches the caller when the server closes.
    OneReply u({"<HTML>\n<img src=a.jpg>\n<img src=last.jpg></html>"});
    u.get();
    EXPECT_EQ(u.rec.count("OnDocData"), 3u);
    const int docEnd = u.rec.indexOf("OnDocEnd");
    ASSERT_GT(docEnd, 0);
    EXPECT_EQ(u.rec.events[static_cast<size_t>(docEnd) - 1], "OnDocData <img src=last.jpg></html>");
    EXPECT_EQ(u.cli.RcvdCount(), 6 + 15 + 25);
    EXPECT_EQ(u.rec.error, 0);
}

TEST(HttpClient, ContentTypeLowerCasedAndExeBecomesHtm) {
    ScriptedServer server;
    server.respond = [](const std::string& request, int) {
        const bool params = request.find("/p/") != std::string::npos;
        return scriptedReply({httpResponse(
            "HTTP/1.1 200 OK",
            {params ? "Content-Type: Text/HTML; charset=latin1" : "Content-Type: Text/HTML"},
            "x")});
    };
    THttpCli plain;
    HttpRecorder r1;
    plain.URL = server.url("/setup.exe");
    runGet(plain, r1);
    EXPECT_EQ(plain.ContentType(), "text/html");
    EXPECT_EQ(plain.DocName(), "setup.htm");

    THttpCli withParams;
    HttpRecorder r2;
    withParams.URL = server.url("/p/setup.EXE");
    runGet(withParams, r2);
    EXPECT_EQ(withParams.ContentType(), "text/html; charset=latin1");
    EXPECT_EQ(withParams.DocName(), "setup.EXE");
}

TEST(HttpClient, RelocationsFollowedDirectly) {
    ScriptedServer server;
    const std::string port = portOf(server);
    server.respond = [&](const std::string& request, int index) {
        const std::string line = request.substr(0, request.find("\r\n"));
        if (index == 0) // no space after the colon
            return scriptedReply({httpResponse("HTTP/1.0 302 Found",
                                       {"Location:http://127.0.0.1:" + port + "/y"}, "moved")});
        if (index == 1) return scriptedReply({httpResponse("HTTP/1.0 301 Moved", {"Location: /new"}, "")});
        if (index == 2) // a location on a 200 is followed like any other
            return scriptedReply({httpResponse("HTTP/1.0 200 OK", {"Location: page2.html"}, "")});
        return scriptedReply({httpResponse("HTTP/1.0 200 OK", {"Content-Type: text/plain"}, line)});
    };
    THttpCli cli;
    HttpRecorder rec;
    cli.URL = server.url("/start");
    runGet(cli, rec);
    ASSERT_EQ(server.requests().size(), 4u);
    auto firstLine = [&](size_t i) {
        return server.requests()[i].substr(0, server.requests()[i].find("\r\n"));
    };
    EXPECT_EQ(firstLine(0), "GET /start HTTP/1.0");
    EXPECT_EQ(firstLine(1), "GET /y HTTP/1.0");
    EXPECT_EQ(firstLine(2), "GET /new HTTP/1.0");
    EXPECT_EQ(firstLine(3), "GET /page2.html HTTP/1.0");
    EXPECT_NE(server.requests()[1].find("\r\nHost: 127.0.0.1:" + port + "\r\n"), std::string::npos);
    EXPECT_EQ(rec.count("OnLocationChange"), 3u);
    EXPECT_EQ(rec.events[static_cast<size_t>(rec.indexOf("OnLocationChange"))],
              "OnLocationChange /y");
    EXPECT_EQ(cli.Location(), "/page2.html");
    // Nothing the servers sent after a relocating header reaches the caller.
    EXPECT_EQ(rec.count("OnDocData"), 1u);
    EXPECT_EQ(rec.count("OnRequestDone"), 1u);
    EXPECT_EQ(cli.StatusCode(), 200);
    EXPECT_EQ(cli.RcvdHeader().size(), 4u + 1u + 1u + 2u); // all hops accumulate
    EXPECT_EQ(cli.DocName(), "start");
}

// Follows the chain of Location values (one per answer, then a plain 200) and returns the
// first line of every request after the first, as the server (or proxy) received them.
struct RelocationChain {
    ScriptedServer server;
    THttpCli cli;
    HttpRecorder rec;
    Strings locations;
    RelocationChain() {
        server.respond = [this](const std::string&, int index) {
            if (static_cast<size_t>(index) < locations.size())
                return scriptedReply({httpResponse("HTTP/1.0 302 Found",
                                           {"Location: " + locations[static_cast<size_t>(index)]},
                                           "moved")});
            return scriptedReply({httpResponse("HTTP/1.0 200 OK", {}, "end")});
        };
    }
    Strings followingLines() {
        runGet(cli, rec);
        spinFor(20);
        Strings lines;
        for (size_t i = 1; i < server.requests().size(); ++i)
            lines.push_back(server.requests()[i].substr(0, server.requests()[i].find("\r\n")));
        return lines;
    }
    std::string hostLine(size_t request) const {
        const std::string& r = server.requests().at(request);
        const size_t at = r.find("\r\nHost: ");
        return at == std::string::npos ? "" : r.substr(at + 2, r.find("\r\n", at + 2) - at - 2);
    }
};

TEST(HttpClient, RelocationsResolvedAgainstTheAnsweredAddress) {
    struct Case {
        Strings locations;
        Strings direct;  // request lines after the first, page at 127.0.0.1:PORT/dir/page.html?q=1
        Strings proxied; // the same page as http://www.example:8080/dir/page.html?q=1
        int directError = 0; // -1: not checked
        int proxiedError = 0;
    };
    const std::vector<Case> cases = {
        {{"sub/target.html"},
         {"GET /dir/sub/target.html HTTP/1.0"},
         {"GET http://www.example:8080/dir/sub/target.html HTTP/1.0"}},
        {{"./x.jpg"},
         {"GET /dir/x.jpg HTTP/1.0"},
         {"GET http://www.example:8080/dir/x.jpg HTTP/1.0"}},
        {{"../up/x"}, {"GET /up/x HTTP/1.0"}, {"GET http://www.example:8080/up/x HTTP/1.0"}},
        {{"?x=1"},
         {"GET /dir/page.html?x=1 HTTP/1.0"},
         {"GET http://www.example:8080/dir/page.html?x=1 HTTP/1.0"}},
        {{"target.html#part"},
         {"GET /dir/target.html HTTP/1.0"},
         {"GET http://www.example:8080/dir/target.html HTTP/1.0"}},
        {{"/a b/\xe9t\xe9.jpg?q=%41%zz"},
         {"GET /a%20b/%E9t%E9.jpg?q=%41%25zz HTTP/1.0"},
         {"GET http://www.example:8080/a%20b/%E9t%E9.jpg?q=%41%25zz HTTP/1.0"}},
        {{"http://127.0.0.1:PORT"}, {"GET / HTTP/1.0"}, {"GET http://127.0.0.1:PORT/ HTTP/1.0"}},
        {{"//127.0.0.1:PORT/n/x", "../y"},
         {"GET /n/x HTTP/1.0", "GET /y HTTP/1.0"},
         {"GET http://127.0.0.1:PORT/n/x HTTP/1.0", "GET http://127.0.0.1:PORT/y HTTP/1.0"}},
        // A path after a hop to another address stays on that address, port included.
        {{"http://127.0.0.1:PORT/a/b", "/c"},
         {"GET /a/b HTTP/1.0", "GET /c HTTP/1.0"},
         {"GET http://127.0.0.1:PORT/a/b HTTP/1.0", "GET http://127.0.0.1:PORT/c HTTP/1.0"}},
        // Without a port the address means port 80: nothing more reaches this server directly.
        {{"http://127.0.0.1/x"}, {}, {"GET http://127.0.0.1/x HTTP/1.0"}, -1},
        // An empty value names no other document: the answer is the document.
        {{""}, {}, {}},
        // A protocol the client does not speak ends the request at that header line.
        {{"ftp://127.0.0.1:PORT/x"},
         {},
         {},
         lumi::httpUnsupportedRelocationError,
         lumi::httpUnsupportedRelocationError},
    };
    for (const Case& c : cases) {
        for (const bool viaProxy : {false, true}) {
            SCOPED_TRACE(c.locations[0] + (viaProxy ? " through a proxy" : " directly"));
            RelocationChain t;
            const std::string port = portOf(t.server);
            auto withPort = [&](Strings lines) {
                for (auto& l : lines)
                    l = lumi::textReplaceAll(l, "PORT", port);
                return lines;
            };
            t.locations = withPort(c.locations);
            if (viaProxy) {
                t.cli.URL = "http://user:secret@www.example:8080/dir/page.html?q=1#top";
                t.cli.Proxy = "127.0.0.1:" + port;
            } else {
                t.cli.URL = t.server.url("/dir/page.html?q=1#top");
            }
            EXPECT_EQ(t.followingLines(), withPort(viaProxy ? c.proxied : c.direct));
            EXPECT_EQ(t.server.requests()[0].substr(0, t.server.requests()[0].find("\r\n")),
                      viaProxy ? "GET http://www.example:8080/dir/page.html?q=1 HTTP/1.0"
                               : "GET /dir/page.html?q=1 HTTP/1.0");
            // Each Host names the address of its own request line; the login of the address
            // goes to its own host only.
            for (size_t i = 0; i < t.server.requests().size(); ++i) {
                const std::string& r = t.server.requests()[i];
                const size_t scheme = r.find("http://");
                const size_t at = scheme == std::string::npos ? 0 : scheme + 7;
                const std::string host =
                    at ? r.substr(at, r.find_first_of("/ ", at) - at) : "127.0.0.1:" + port;
                EXPECT_EQ(t.hostLine(i), "Host: " + host) << i;
                EXPECT_EQ(r.find("Authorization: Basic dXNlcjpzZWNyZXQ=") != std::string::npos,
                          host == "www.example:8080") << i;
            }
            const int error = viaProxy ? c.proxiedError : c.directError;
            if (error >= 0) {
                EXPECT_EQ(t.rec.error, error);
            }
            if (error == lumi::httpUnsupportedRelocationError) {
                EXPECT_EQ(t.cli.ReasonPhrase(), "Relocation to an unsupported protocol: ftp");
            }
        }
    }
}

TEST(HttpClient, RedirectLoopStopsAfterBound) {
    ScriptedServer server;
    server.respond = [](const std::string&, int) {
        return scriptedReply({httpResponse("HTTP/1.0 302 Found", {"Location: /loop"}, "")});
    };
    THttpCli cli;
    HttpRecorder rec;
    cli.URL = server.url("/loop");
    runGet(cli, rec, 20000);
    spinFor(50);
    EXPECT_EQ(server.requests().size(), static_cast<size_t>(lumi::httpMaxRelocations) + 1);
    EXPECT_EQ(rec.count("OnLocationChange"), static_cast<size_t>(lumi::httpMaxRelocations));
    EXPECT_EQ(rec.count("OnRequestDone"), 1u);
    EXPECT_EQ(rec.error, lumi::httpTooManyRedirectsError);
    EXPECT_EQ(cli.StatusCode(), 404);
    EXPECT_EQ(cli.ReasonPhrase(), "Too many relocations (more than 20)");
    EXPECT_EQ(cli.State(), httpReady);
}

// Guards every body write: a stream that refuses a block ends the request, not the body.
TEST(HttpClient, AStreamThatRefusesABlockEndsTheRequest) {
    OneReply t({"HTTP/1.0 200 OK\r\n\r\n", "first block"}, ScriptedReply::Ending::StayOpen);
    QBuffer readOnly;
    readOnly.open(QIODevice::ReadOnly);
    t.cli.RcvdStream = &readOnly;
    t.get();
    EXPECT_EQ(t.rec.error, lumi::httpBodyWriteError);
    EXPECT_EQ(t.cli.ReasonPhrase().rfind("Cannot keep the body: ", 0), 0u) << t.cli.ReasonPhrase();
}

TEST(HttpClient, ErrorStatusClosesRightAfterStatusLine) {
    OneReply t({"HTTP/1.0 404 Not Found\r\n", "Content-Type: text/html\r\n\r\nmissing"},
               ScriptedReply::Ending::StayOpen);
    t.get("/missing");
    EXPECT_EQ(t.cli.StatusCode(), 404);
    EXPECT_EQ(t.cli.ReasonPhrase(), "Not Found");
    EXPECT_EQ(t.rec.error, 0);
    EXPECT_EQ(t.rec.count("OnHeaderEnd"), 0u);
    EXPECT_EQ(t.rec.count("OnDocData"), 0u);
    EXPECT_TRUE(waitUntil([&] { return t.server.closedByPeer() == 1; }));
}

TEST(HttpClient, ServerClosingOrResettingWithoutAByte) {
    for (auto ending : {ScriptedReply::Ending::Close, ScriptedReply::Ending::Reset}) {
        OneReply t({}, ending);
        t.get();
        EXPECT_EQ(t.cli.StatusCode(), ending == ScriptedReply::Ending::Reset ? 404 : 0);
        // Only a clean close may end an answer; a reset reaches the request as its error.
        EXPECT_EQ(t.rec.error, ending == ScriptedReply::Ending::Reset ? lumi::wsaECONNRESET : 0);
        EXPECT_EQ(t.rec.count("OnHeaderBegin"), 0u);
        EXPECT_EQ(t.rec.count("OnDocEnd"), 0u);
    }
}

TEST(HttpClient, HeaderLineLimitIsTheLineBuffer) {
    // A line that fits the buffer with its CR LF is fine; one byte more is too long.
    for (const int extra : {0, 1}) {
        const std::string line = "X-Long: " + std::string(8190 - 8 + extra, 'v') + "\r\n";
        OneReply t({line + "Content-Type: text/plain\r\n\r\nbody"});
        t.get();
        spinFor(30);
        EXPECT_EQ(t.rec.count("OnRequestDone"), 1u);
        if (extra == 0) {
            EXPECT_EQ(t.rec.error, 0);
            EXPECT_EQ(t.cli.ContentType(), "text/plain");
            EXPECT_EQ(t.cli.RcvdCount(), 4);
        } else {
            EXPECT_EQ(t.rec.error, lumi::httpLineTooLongError);
            EXPECT_EQ(t.cli.ReasonPhrase(), "HTTP line too long");
            EXPECT_EQ(t.cli.RcvdCount(), 0);
        }
        EXPECT_EQ(t.cli.State(), httpReady);
    }
}

TEST(HttpClient, NineThousandByteHeaderLineEndsTheRequest) {
    OneReply t({"HTTP/1.0 200 OK\r\nX-Big: " + std::string(9000, 'a') + "\r\n\r\nbody"},
               ScriptedReply::Ending::StayOpen);
    t.get();
    EXPECT_EQ(t.rec.error, lumi::httpLineTooLongError);
    EXPECT_EQ(t.cli.StatusCode(), 404);
    EXPECT_EQ(t.cli.ReasonPhrase(), "HTTP line too long");
    EXPECT_TRUE(waitUntil([&] { return t.server.closedByPeer() == 1; }));
}

TEST(HttpClient, EndlessHeaderOfTinyLinesEndsTheRequest) {
    // Each kept header line costs far more memory than its few bytes of text: a flood of
    // tiny lines must hit the header bound long before its text alone would.
    std::string header = "HTTP/1.0 200 OK\r\n";
    for (int i = 0; i < 40000; ++i)
        header += "X: a\r\n";
    OneReply t({header + "\r\nbody"}, ScriptedReply::Ending::StayOpen);
    t.get();
    EXPECT_EQ(t.rec.error, lumi::httpLineTooLongError);
    EXPECT_EQ(t.cli.ReasonPhrase(), "HTTP header too long");
    EXPECT_LT(t.cli.RcvdHeader().size(), 40000u);
    EXPECT_EQ(t.rec.count("OnDocData"), 0u);
}

TEST(HttpClient, NonDecimalStatusOrLengthEndsTheRequest) {
    const std::pair<std::string, std::string> cases[] = {
        {"HTTP/1.0 2x0 OK\r\n\r\nbody", "Invalid status code in response"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 12a\r\n\r\nbody",
         "Invalid Content-Length in response"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\nbody",
         "Invalid Content-Length in response"},
    };
    for (const auto& [response, reason] : cases) {
        OneReply t({response}, ScriptedReply::Ending::StayOpen);
        t.get();
        EXPECT_EQ(t.rec.error, lumi::httpBadNumberError) << response;
        EXPECT_EQ(t.cli.ReasonPhrase(), reason);
        EXPECT_EQ(t.rec.count("OnDocData"), 0u);
    }
}

// Only the first line of an answer is its status line, and a body has one length: chunked
// framing wins over Content-Length, two different lengths are refused.
TEST(HttpClient, OneStatusLineAndOneBodyLength) {
    const std::string ok = "HTTP/1.1 200 OK\r\n", chunked = "4\r\nbody\r\n0\r\n\r\n";
    const std::tuple<std::string, int, int64_t> cases[] = {
        {"HTTP/1.1 404 Not Found\r\n" + ok + "\r\nbody", lumi::httpBrokenHeaderError, 0},
        {ok + "X-A: 1\r\nbroken line\r\n\r\nbody", lumi::httpBrokenHeaderError, 0},
        {ok + "Content-Length: 4\r\nContent-Length: 9\r\n\r\nbody", lumi::httpBrokenHeaderError, 0},
        {ok + "Content-Length: 4\r\nContent-Length: 4\r\n\r\nbody", 0, 4},
        {ok + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked, 0, 14},
        {"HTTP/1.1 100 Continue\r\n\r\n" + ok + "X-A: 1\r\n\r\nbody", 0, 4},
    };
    for (const auto& [response, error, received] : cases) {
        OneReply t({response});
        t.get();
        EXPECT_EQ(t.rec.error, error) << response;
        EXPECT_EQ(t.cli.StatusCode(), error ? 404 : 200) << response;
        EXPECT_EQ(t.cli.RcvdCount(), received) << response;
    }
}

TEST(HttpClient, HeaderValuesReadWhateverTheBlanksAfterTheColon) {
    for (const std::string blanks : {"", "   ", "\t", " \t "}) {
        SCOPED_TRACE("[" + blanks + "]");
        ScriptedServer server;
        server.respond = [&](const std::string&, int index) {
            if (index == 0)
                return scriptedReply(
                    {httpResponse("HTTP/1.0 302 Found", {"Location:" + blanks + "/x  "}, "")});
            return scriptedReply({httpResponse("HTTP/1.0 200 OK",
                                       {"Content-Length:" + blanks + "5" + blanks,
                                        "Content-Type:" + blanks + "Text/HTML \t"},
                                       "hello")});
        };
        THttpCli cli;
        HttpRecorder rec;
        cli.URL = server.url("/");
        runGet(cli, rec);
        EXPECT_EQ(rec.error, 0);
        ASSERT_EQ(server.requests().size(), 2u);
        EXPECT_EQ(server.requests()[1].rfind("GET /x HTTP/1.0\r\n", 0), 0u);
        EXPECT_EQ(cli.ContentLength(), 5);
        EXPECT_EQ(cli.ContentType(), "text/html");
        EXPECT_EQ(cli.RcvdCount(), 5);
    }
}

TEST(HttpClient, BodyEndsAtTheAnnouncedLength) {
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: ";
    struct Case {
        const char* name;
        Strings chunks;
        ScriptedReply::Ending ending;
        std::string body; // what reaches OnDocData, all blocks together
        int error;
        std::string reason;
    };
    const std::string part(400, 'p');
    const std::vector<Case> cases = {
        {"short, then closed",
         {head + "1000\r\n\r\n" + part},
         ScriptedReply::Ending::Close,
         part,
         lumi::httpShortBodyError,
         "Document incomplete: 400 of 1000 bytes received"},
        {"longer than announced",
         {head + "5\r\n\r\nhelloEXTRA"},
         ScriptedReply::Ending::Close,
         "hello",
         0,
         "OK"},
        {"longer, in a later block",
         {head + "5\r\n\r\nhel", "loEXTRA"},
         ScriptedReply::Ending::Close,
         "hello",
         0,
         "OK"},
        {"held open after the body",
         {head + "5\r\n\r\nhel", "lo"},
         ScriptedReply::Ending::StayOpen,
         "hello",
         0,
         "OK"},
        {"empty body held open",
         {head + "0\r\n\r\n"},
         ScriptedReply::Ending::StayOpen,
         "",
         0,
         "OK"},
        {"interim answers first",
         {"HTTP/1.1 100 Continue\r\n\r\n",
          "HTTP/1.1 102 Processing\r\nX-A: b\r\n\r\n" + head + "2\r\n\r\nok"},
         ScriptedReply::Ending::StayOpen,
         "ok",
         0,
         "OK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OneReply t(c.chunks, c.ending);
        std::string body;
        t.rec.attach(t.cli);
        t.cli.OnDocData = [&](THttpCli*, const char* b, int n) {
            body.append(b, static_cast<size_t>(n));
        };
        t.cli.URL = t.server.url("/");
        t.cli.StartGet();
        ASSERT_TRUE(waitUntil([&] { return t.rec.done > 0; }));
        EXPECT_EQ(body, c.body);
        EXPECT_EQ(t.cli.RcvdCount(), static_cast<int64_t>(c.body.size()));
        EXPECT_EQ(t.rec.error, c.error);
        EXPECT_EQ(t.cli.StatusCode(), 200);
        EXPECT_EQ(t.cli.ReasonPhrase(), c.reason);
        EXPECT_EQ(t.rec.count("OnDocEnd"), c.body.empty() ? 0u : 1u);
    }

    // A HEAD answer announces the length of a body it does not carry.
    OneReply headOnly({head + "1000\r\n\r\n"});
    headOnly.rec.attach(headOnly.cli);
    headOnly.cli.URL = headOnly.server.url("/");
    headOnly.cli.StartHead();
    ASSERT_TRUE(waitUntil([&] { return headOnly.rec.done > 0; }));
    EXPECT_EQ(headOnly.rec.error, 0);
}

// Checks the outcome every abort must have: one deferred OnRequestDone with error 3.
void expectAborted(THttpCli& cli, HttpRecorder& rec, bool justAborted = true) {
    EXPECT_EQ(cli.State(), httpReady);
    if (justAborted) {
        EXPECT_EQ(rec.done, 0); // deferred, never from inside Abort
    }
    ASSERT_TRUE(waitUntil([&] { return rec.done > 0; }));
    spinFor(50);
    EXPECT_EQ(rec.count("OnRequestDone"), 1u);
    EXPECT_EQ(rec.events.back(), "OnRequestDone 1 3");
    EXPECT_EQ(cli.StatusCode(), 404);
    EXPECT_EQ(cli.ReasonPhrase(), "Connection aborted on request");
}

TEST(HttpAbort, InEveryState) {
    {
        SCOPED_TRACE("idle");
        THttpCli cli;
        HttpRecorder rec;
        rec.attach(cli);
        cli.Abort();
        spinFor(30);
        EXPECT_TRUE(rec.events.empty());
    }
    {
        SCOPED_TRACE("httpDnsLookup");
        THttpCli cli;
        HttpRecorder rec;
        rec.attach(cli);
        cli.URL = "http://abort-during-lookup.invalid/";
        cli.StartGet();
        ASSERT_EQ(cli.State(), httpDnsLookup);
        cli.Abort();
        expectAborted(cli, rec);
        EXPECT_EQ(rec.events[2], "OnStateChange httpAborting");
        EXPECT_EQ(rec.events[3], "OnStateChange httpReady");
    }
    ScriptedServer server;
    {
        SCOPED_TRACE("httpDnsLookupDone");
        THttpCli cli;
        HttpRecorder rec;
        rec.attach(cli);
        auto onState = cli.OnStateChange;
        cli.OnStateChange = [&](THttpCli* s) {
            onState(s);
            if (s->State() == httpDnsLookupDone) s->Abort();
        };
        cli.URL = server.url("/");
        cli.StartGet();
        expectAborted(cli, rec);
        EXPECT_EQ(rec.count("OnSessionConnected"), 0u);
    }
    {
        SCOPED_TRACE("httpConnected");
        THttpCli cli;
        HttpRecorder rec;
        rec.attach(cli);
        cli.OnSessionConnected = [](THttpCli* s) { s->Abort(); };
        cli.URL = server.url("/");
        cli.StartGet();
        ASSERT_TRUE(waitUntil([&] { return cli.State() == httpReady; }));
        expectAborted(cli, rec, false);
        EXPECT_EQ(rec.count("OnCommand"), 0u);
    }
    {
        SCOPED_TRACE("httpWaitingHeader");
        ScriptedServer silent;
        silent.respond = [](const std::string&, int) {
            return scriptedReply({}, ScriptedReply::Ending::StayOpen);
        };
        THttpCli cli;
        HttpRecorder rec;
        rec.attach(cli);
        cli.URL = silent.url("/");
        cli.StartGet();
        ASSERT_TRUE(waitUntil([&] { return silent.requests().size() == 1; }));
        EXPECT_EQ(cli.State(), httpWaitingHeader);
        cli.Abort();
        expectAborted(cli, rec);
        EXPECT_TRUE(waitUntil([&] { return silent.closedByPeer() == 1; }));
    }
    {
        SCOPED_TRACE("httpWaitingBody");
        ScriptedServer slow;
        slow.respond = [](const std::string&, int) {
            return scriptedReply({httpResponse("HTTP/1.0 200 OK", {}, "part")},
                         ScriptedReply::Ending::StayOpen);
        };
        THttpCli cli;
        HttpRecorder rec;
        rec.attach(cli);
        cli.URL = slow.url("/");
        cli.StartGet();
        ASSERT_TRUE(waitUntil([&] { return cli.RcvdCount() == 4; }));
        EXPECT_EQ(cli.State(), httpWaitingBody);
        cli.Abort();
        EXPECT_EQ(rec.events[rec.events.size() - 2], "OnDocEnd");
        expectAborted(cli, rec);
    }
    {
        SCOPED_TRACE("inside OnHeaderEnd, as link checks do");
        ScriptedServer s2;
        s2.respond = [](const std::string&, int) {
            return scriptedReply({httpResponse("HTTP/1.0 200 OK", {"Content-Type: image/jpeg"},
                                       std::string(3000, 'j'))},
                         ScriptedReply::Ending::StayOpen);
        };
        THttpCli cli;
        HttpRecorder rec;
        rec.attach(cli);
        cli.OnHeaderEnd = [](THttpCli* s) { s->Abort(); };
        cli.URL = s2.url("/");
        cli.StartGet();
        ASSERT_TRUE(waitUntil([&] { return rec.done > 0; }));
        spinFor(30);
        EXPECT_EQ(rec.error, 3);
        EXPECT_EQ(rec.count("OnDocData"), 0u);
        EXPECT_EQ(cli.ContentType(), "image/jpeg");
    }
}

TEST(HttpAbort, RestartRightAfterAbortIsNotDisturbed) {
    ScriptedServer server;
    server.respond = [](const std::string&, int index) {
        if (index == 0)
            return scriptedReply({httpResponse("HTTP/1.0 200 OK", {}, "first")},
                         ScriptedReply::Ending::StayOpen);
        return scriptedReply({httpResponse("HTTP/1.0 200 OK", {}, "second")});
    };
    THttpCli cli;
    HttpRecorder rec;
    rec.attach(cli);
    std::vector<int> errors;
    cli.OnRequestDone = [&](THttpCli*, THttpRequest, int e) { errors.push_back(e); };
    cli.URL = server.url("/");
    cli.StartGet();
    ASSERT_TRUE(waitUntil([&] { return cli.RcvdCount() == 5; }));
    cli.Abort();
    // The steps the aborted request left queued must not touch the new one.
    cli.StartGet();
    ASSERT_TRUE(waitUntil([&] { return errors.size() == 2; }));
    spinFor(50);
    EXPECT_EQ(errors, (std::vector<int>{3, 0}));
    EXPECT_EQ(cli.StatusCode(), 200);
    EXPECT_EQ(cli.RcvdCount(), 6);
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(cli.State(), httpReady);
}

TEST(HttpAbort, RequestStartedAsTheAbortEndsIsNotDisturbed) {
    // Abort inside a relocation or inside OnDocEnd; the caller starts the next request as
    // soon as the client is ready. The aborted request's queued steps must not touch it.
    for (const bool inRelocation : {true, false}) {
        SCOPED_TRACE(inRelocation ? "abort in OnLocationChange" : "abort in OnDocEnd");
        ScriptedServer server;
        server.respond = [](const std::string& request, int) {
            if (request.rfind("GET /first ", 0) == 0)
                return scriptedReply({httpResponse("HTTP/1.0 302 Found", {"Location: /moved"}, "")});
            return scriptedReply({httpResponse("HTTP/1.0 200 OK", {}, "body")});
        };
        THttpCli cli;
        std::vector<int> errors;
        int readyChanges = 0;
        cli.OnRequestDone = [&](THttpCli*, THttpRequest, int e) { errors.push_back(e); };
        cli.OnStateChange = [&](THttpCli* s) {
            if (s->State() == httpReady && ++readyChanges == 1) {
                s->URL = server.url("/second");
                s->StartGet();
            }
        };
        cli.OnLocationChange = [](THttpCli* s) { s->Abort(); };
        cli.OnDocEnd = [&](THttpCli* s) {
            if (readyChanges == 0) s->Abort();
        };
        cli.URL = server.url(inRelocation ? "/first" : "/plain");
        cli.StartGet();
        ASSERT_TRUE(waitUntil([&] { return errors.size() >= 2; }));
        spinFor(80);
        EXPECT_EQ(errors, (std::vector<int>{3, 0}));
        EXPECT_EQ(readyChanges, 2);
        EXPECT_EQ(cli.StatusCode(), 200);
        EXPECT_EQ(cli.RcvdCount(), 4);
        ASSERT_EQ(server.requests().size(), 2u);
        EXPECT_EQ(server.requests()[1].rfind("GET /second ", 0), 0u);
    }
}

TEST(HttpLifetime, DestroyedInsideOnRequestDone) {
    ScriptedServer server;
    auto* cli = new THttpCli();
    auto* body = new QBuffer();
    body->open(QIODevice::WriteOnly);
    cli->RcvdStream = body;
    QByteArray kept;
    int done = 0;
    int after = 0;
    cli->URL = server.url("/");
    cli->OnStateChange = [&](THttpCli*) { after += done; };
    cli->OnRequestDone = [&](THttpCli* sender, THttpRequest, int error) {
        ++done;
        EXPECT_EQ(error, 0);
        kept = body->data();
        delete body;
        delete sender;
    };
    cli->StartGet();
    ASSERT_TRUE(waitUntil([&] { return done == 1; }));
    spinFor(50);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(after, 0);
    EXPECT_EQ(kept, QByteArray("ok"));
}

TEST(HttpLifetime, DestroyedFromATimerInEveryState) {
    ScriptedServer silent;
    silent.respond = [](const std::string&, int) {
        return scriptedReply({}, ScriptedReply::Ending::StayOpen);
    };
    ScriptedServer slow;
    slow.respond = [](const std::string&, int) {
        return scriptedReply({httpResponse("HTTP/1.0 200 OK", {}, "body")},
                     ScriptedReply::Ending::StayOpen);
    };
    ScriptedServer closing;
    struct Case {
        const char* name;
        std::string url;
        std::function<bool(THttpCli&)> ready; // when the timer should delete
    };
    const std::vector<Case> cases = {
        {"lookup", "http://destroyed-during-lookup.invalid/",
         [](THttpCli& c) { return c.State() == httpDnsLookup; }},
        {"connecting or later", silent.url("/"),
         [](THttpCli& c) { return c.State() != httpReady; }},
        {"waiting header", silent.url("/"),
         [](THttpCli& c) { return c.State() == httpWaitingHeader; }},
        {"waiting body", slow.url("/"), [](THttpCli& c) { return c.RcvdCount() == 4; }},
        // Completed, with the deferred steps still queued: the timer is armed in OnDocEnd.
        {"completed, steps pending", closing.url("/"), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* cli = new THttpCli();
        bool deleted = false;
        int eventsAfter = 0;
        cli->OnStateChange = [&](THttpCli*) { eventsAfter += deleted; };
        cli->OnRequestDone = [&](THttpCli*, THttpRequest, int) { ++eventsAfter; };
        cli->URL = c.url;
        QTimer timer;
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (!deleted && c.ready && c.ready(*cli)) {
                delete cli;
                deleted = true;
            }
        });
        if (c.ready) {
            timer.start();
        } else {
            cli->OnDocEnd = [&](THttpCli*) {
                QTimer::singleShot(0, [&] {
                    delete cli;
                    deleted = true;
                });
            };
        }
        cli->StartGet();
        ASSERT_TRUE(waitUntil([&] { return deleted; }));
        timer.stop();
        spinFor(80);
        EXPECT_EQ(eventsAfter, 0);
    }
}

TEST(HttpStart, FailureToStartLeavesClientReady) {
    THttpCli cli;
    HttpRecorder rec;
    rec.attach(cli);
    cli.URL = "http:///nohost";
    try {
        cli.StartGet();
        FAIL();
    } catch (const ESocketException& e) {
        EXPECT_STREQ(e.what(), "DNS lookup: invalid host name.");
    }
    EXPECT_EQ(cli.State(), httpReady);
    spinFor(30);
    EXPECT_EQ(rec.count("OnRequestDone"), 0u);

    ScriptedServer server;
    cli.URL = server.url("/");
    EXPECT_NO_THROW(cli.StartGet());
    ASSERT_TRUE(waitUntil([&] { return rec.done == 1; }));
    EXPECT_EQ(cli.StatusCode(), 200);
}

TEST(HttpStart, BusyClientRefusesSecondStart) {
    ScriptedServer server;
    THttpCli cli;
    HttpRecorder rec;
    rec.attach(cli);
    cli.URL = server.url("/");
    cli.StartGet();
    try {
        cli.StartGet();
        FAIL();
    } catch (const EHttpException& e) {
        EXPECT_EQ(e.ErrorCode, 1);
        EXPECT_STREQ(e.what(), "HTTP component is busy");
    }
    ASSERT_TRUE(waitUntil([&] { return rec.done == 1; }));
    EXPECT_EQ(rec.error, 0);
    EXPECT_EQ(cli.RcvdCount(), 2);

    // Started again, the client still shows the last request's values when it leaves
    // httpReady; they are reset right after that change.
    const std::string firstUrl = cli.URL;
    std::vector<std::string> seen;
    cli.OnStateChange = [&](THttpCli* s) {
        if (s->State() == httpNotConnected)
            seen = {std::to_string(s->StatusCode()), std::to_string(s->RcvdCount()), s->Location(),
                    s->DocName()};
    };
    cli.URL = server.url("/again");
    cli.StartGet();
    EXPECT_EQ(seen, (std::vector<std::string>{"200", "2", firstUrl, "document.htm"}));
    EXPECT_EQ(cli.StatusCode(), 0);
    EXPECT_EQ(cli.Location(), server.url("/again"));
    EXPECT_EQ(cli.DocName(), "again");
    ASSERT_TRUE(waitUntil([&] { return rec.done == 2; }));
}

TEST(HttpStart, PostInBlocksAndHead) {
    ScriptedServer server;
    THttpCli cli;
    HttpRecorder rec;
    rec.attach(cli);
    cli.URL = server.url("/form");
    try {
        cli.StartPost();
        FAIL();
    } catch (const EHttpException& e) {
        EXPECT_EQ(e.ErrorCode, 2);
        EXPECT_STREQ(e.what(), "HTTP component has nothing to post");
    }
    QByteArray payload(20000, 'p');
    payload[0] = 'F';
    payload[19999] = 'L';
    QBuffer send(&payload);
    send.open(QIODevice::ReadOnly);
    cli.SendStream = &send;
    cli.StartPost();
    ASSERT_TRUE(waitUntil([&] { return rec.done == 1; }));
    ASSERT_EQ(server.requests().size(), 1u);
    const std::string& r = server.requests()[0];
    EXPECT_EQ(r.substr(0, r.find("\r\n")), "POST /form HTTP/1.0");
    EXPECT_NE(r.find("\r\nContent-Type: application/x-www-form-urlencoded\r\n"), std::string::npos);
    EXPECT_NE(r.find("\r\nContent-Length: 20000\r\n"), std::string::npos);
    EXPECT_EQ(r.substr(r.find("\r\n\r\n") + 4), payload.toStdString());
    EXPECT_EQ(rec.count("OnSendData"), 3u);
    EXPECT_EQ(rec.events[static_cast<size_t>(rec.indexOf("OnSendData"))], "OnSendData 8193");
    EXPECT_EQ(rec.count("OnSendEnd"), 1u);
    EXPECT_EQ(cli.SentCount(), 20000);
    EXPECT_EQ(rec.kind, httpPOST);

    rec = HttpRecorder();
    rec.attach(cli);
    cli.StartHead();
    ASSERT_TRUE(waitUntil([&] { return rec.done == 1; }));
    EXPECT_EQ(server.requests()[1].substr(0, server.requests()[1].find("\r\n")),
              "HEAD /form HTTP/1.0");
    EXPECT_EQ(rec.kind, httpHEAD);
}

TEST(HttpFailures, LookupFailureAndRefusedConnection) {
    {
        THttpCli cli;
        HttpRecorder rec;
        cli.URL = "http://lumisift-no-such-host.invalid/x";
        runGet(cli, rec, 20000);
        EXPECT_EQ(cli.StatusCode(), 404);
        EXPECT_EQ(cli.ReasonPhrase(), "can't resolve hostname to IP address");
        EXPECT_EQ(rec.error, 11001);
    }
    {
        // The socket speaks IPv4 only, and says so for a bracketed literal.
        THttpCli cli;
        HttpRecorder rec;
        cli.URL = "http://[::1]:8080/x";
        runGet(cli, rec, 20000);
        EXPECT_EQ(cli.ReasonPhrase(), "IPv6 addresses are not supported");
    }
    {
        THttpCli cli;
        HttpRecorder rec;
        cli.URL = "http://127.0.0.1:" + std::to_string(lumi::test::freeLoopbackPort()) + "/x";
        runGet(cli, rec);
        spinFor(30);
        EXPECT_EQ(cli.StatusCode(), 404);
        EXPECT_EQ(cli.ReasonPhrase(), "Connection refused (Error #10061)");
        EXPECT_EQ(rec.error, 10061);
        EXPECT_EQ(rec.count("OnRequestDone"), 1u);
    }
    {
        // A port that cannot be read is a connect failure, never a success.
        THttpCli cli;
        HttpRecorder rec;
        cli.URL = "http://127.0.0.1:http-alt-nonsense/x";
        runGet(cli, rec);
        EXPECT_EQ(cli.StatusCode(), 404);
        EXPECT_EQ(cli.ReasonPhrase(), "can't connect: Invalid argument (Error #10022)");
        EXPECT_EQ(rec.error, 10022);
    }
}

} // namespace
