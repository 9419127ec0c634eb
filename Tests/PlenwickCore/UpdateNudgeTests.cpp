/*
 * Tests UpdateNudge, which answers whether a newer build exists from a build and a check time it
 * keeps in Preferences, and asks an appcast feed for the latest build at most once a day. Each
 * test opens a real SQLite preferences file and serves feeds from a local HTTP server. The
 * fixture's clock gains one second per reading, so the stored check time shows which reading was
 * kept. The tests cover the one-day window, stored values of the wrong kind, every kind of fetch
 * outcome, time-outs, cancellation through a stop token, and an untrusted TLS certificate.
 */
#include "LocalHttpServer.hpp"
#include "PlatformServices/LogCapture.hpp"
#include "PlenwickCore/AppcastCheck.hpp"
#include "PlenwickCore/UpdateNudge.hpp"
#include "ScopedEnvironment.hpp"
#include "TestSupport.hpp"

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace plenwick;
using namespace std::chrono_literals;
using Response = test::LocalHttpServer::Response;

namespace {

// A std::string copy of the nudge text, so it can be compared directly with what suffix() returns
// and printed when a comparison fails.
const std::string nudge(AppcastCheck::nudge);

// A minimal feed with one enclosure whose sparkle:version attribute is the given number;
// feedOf(12) advertises build 12.
std::string feedOf(int64_t build) {
    return R"(<?xml version="1.0" encoding="utf-8"?>)"
           R"(<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">)"
           R"(<channel><item><title>Plenwick</title><enclosure url="https://example.invalid/p.deb" )"
           R"(sparkle:version=")" +
           std::to_string(build) + R"(" length="1"/></item></channel></rss>)";
}

// A suite in a real SQLite file, a local feed server and a clock the test sets; each call to
// the clock moves it on by one second, so the stored check time shows which reading it was.
class UpdateNudgeTest : public testing::Test {
protected:
    // An ASSERT in SetUp ends the test before its body runs. valueOr(nullptr) turns a failed open
    // into a null pointer so that the assert catches it.
    void SetUp() override {
        // Requests to the local server must not go through a proxy of the machine.
        environment.set("no_proxy", "127.0.0.1");
        preferences = Preferences::open(folder / "suite.sqlite3").valueOr(nullptr);
        ASSERT_TRUE(preferences);
    }

    // Every call builds a new UpdateNudge on the shared preferences, so calls pass state to each
    // other only through the stored keys. With the clock at 1700000000, the first reading is
    // 1700000000 and the next is 1700000001.
    UpdateNudge nudgeFor(const std::string& url, int64_t currentBuild) {
        return UpdateNudge(url, preferences, currentBuild, [this] {
            return Preferences::Date(std::chrono::seconds(clock.fetch_add(1)));
        });
    }

    test::ScopedEnvironment environment;
    test::TemporaryFolder folder;
    std::shared_ptr<Preferences> preferences;
    test::LocalHttpServer server;
    // Atomic because the clock lambda also runs on the worker thread of the cancellation test.
    std::atomic<int64_t> clock{1700000000};
};

TEST_F(UpdateNudgeTest, FetchesOnceADayAndAnswersFromTheStoredBuildInBetween) {
    server.respond("/appcast.xml", {200, feedOf(12)});
    Log::Capture capture;

    // No check time is stored yet, so this call fetches.
    EXPECT_EQ(nudgeFor(server.url("/appcast.xml"), 10).suffix(), nudge);
    EXPECT_EQ(server.requests(), 1);
    // The check time is the clock's second reading, taken after the request.
    EXPECT_EQ(preferences->date(UpdateNudge::lastCheckKey).value(), Preferences::Date(1700000001s));
    EXPECT_EQ(preferences->integer(UpdateNudge::latestBuildKey).value(), 12);
    EXPECT_EQ(capture.messages("update"),
              std::vector<std::string>{"appcast fetch: latest build 12, current 10"});

    // Stored check time 1700000001, now 1700003600: 3599 seconds have passed, less than a day, so
    // the stored build 12 answers and feed 13 is never read.
    clock = 1700000000 + 3600;
    server.respond("/appcast.xml", {200, feedOf(13)});
    EXPECT_EQ(nudgeFor(server.url("/appcast.xml"), 10).suffix(), nudge);
    // A running build equal to the stored one gets no nudge; only a strictly newer build does.
    EXPECT_EQ(nudgeFor(server.url("/appcast.xml"), 12).suffix(), std::nullopt);
    EXPECT_EQ(server.requests(), 1);
    EXPECT_EQ(capture.messages("update").size(), 1u);
}

TEST_F(UpdateNudgeTest, TheDayIsCountedFromTheStoredCheckTime) {
    server.respond("/appcast.xml", {200, feedOf(12)});
    const int64_t now = 1700000000;
    struct Case {
        const char* name;
        std::optional<int64_t> lastCheck;
        bool fetches;
    };
    // The boundary is inclusive: 86400 seconds since the check fetches, 86399 does not. A check
    // time an hour in the future fetches nothing, and one 25 hours back fetches.
    const Case cases[] = {
        {"exactly a day ago", now - 86400, true},
        {"a second less than a day ago", now - 86399, false},
        {"an hour in the future", now + 3600, false},
        {"a day after a check in the future", now - 86400 - 3600, true},
        {"never", std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared every round, because the previous round's fetch wrote a fresh check time and the
        // "never" case needs no key at all.
        ASSERT_TRUE(preferences->remove(UpdateNudge::lastCheckKey));
        if (c.lastCheck) {
            ASSERT_TRUE(preferences->setDate(
                UpdateNudge::lastCheckKey, Preferences::Date(std::chrono::seconds(*c.lastCheck))));
        }
        // The server's count grows across rounds, so only the difference for this round is
        // checked.
        int before = server.requests();
        clock = now;
        nudgeFor(server.url("/appcast.xml"), 10).suffix();
        EXPECT_EQ(server.requests() - before, c.fetches ? 1 : 0);
    }
}

// An integer under the date key and bytes under the build key are both read as absent. The missing
// date forces a fetch, the 404 gives no build, and the bytes "99" are not taken as 99, so there is
// no nudge.
TEST_F(UpdateNudgeTest, StoredValuesOfAnotherKindCountAsAbsent) {
    server.respond("/appcast.xml", {404});
    ASSERT_TRUE(preferences->setInteger(UpdateNudge::lastCheckKey, 1700000000));
    ASSERT_TRUE(preferences->setData(UpdateNudge::latestBuildKey, {'9', '9'}));

    EXPECT_EQ(nudgeFor(server.url("/appcast.xml"), 10).suffix(), std::nullopt);
    EXPECT_EQ(server.requests(), 1);
    // Even the failed fetch leaves a proper date under the key.
    EXPECT_TRUE(preferences->date(UpdateNudge::lastCheckKey).value());
}

// Stored 20 would nudge a running build of 16, but the fetched 15 overwrites it, and 15 is not
// newer than 16.
TEST_F(UpdateNudgeTest, ANewAnswerReplacesTheStoredBuildEvenWhenItIsLower) {
    server.respond("/appcast.xml", {200, feedOf(15)});
    ASSERT_TRUE(preferences->setInteger(UpdateNudge::latestBuildKey, 20));

    EXPECT_EQ(nudgeFor(server.url("/appcast.xml"), 16).suffix(), std::nullopt);
    EXPECT_EQ(preferences->integer(UpdateNudge::latestBuildKey).value(), 15);
}

// When path starts with '/', response is served there. Otherwise path is the whole URL and
// response goes unused.
struct FeedCase {
    const char* name;
    std::string path;
    Response response;
    // The one line logged; a trailing "*" matches any rest, where the rest is libcurl's own words,
    // which change between its versions.
    std::string logged;
    // The build the feed shows, when the answer was usable and had one.
    std::optional<int64_t> build = std::nullopt;
};

// "failed: *" matches "failed: Could not resolve"; any other pattern must equal the line exactly.
bool matches(const std::string& line, const std::string& pattern) {
    if (pattern.ends_with('*'))
        return line.starts_with(pattern.substr(0, pattern.size() - 1));
    return line == pattern;
}

TEST_F(UpdateNudgeTest, EveryAnswerEndsAsACheckWithOrWithoutNews) {
    const std::filesystem::path fixtures = test::fixtures();
    std::string exactlyFull = feedOf(14);
    // Padded with newlines to exactly maximumFeedSize bytes; that size is still accepted, while
    // anything larger fails.
    exactlyFull.append(UpdateNudge::maximumFeedSize - exactlyFull.size(), '\n');
    // 2 << 20 adds 2 MiB of padding, well past the limit.
    const std::string huge = feedOf(14) + std::string(2 << 20, '\n');
    const std::string refused =
        "http://127.0.0.1:" + std::to_string(test::LocalHttpServer::closedPort()) + "/appcast.xml";
    // Usable answers carry a build. HTTP error statuses log the status, bodies without a readable
    // version log build -1, and transport failures log libcurl's message. Only the usable answers
    // change the stored build.
    const FeedCase cases[] = {
        {"a newer build",
         "/appcast.xml",
         {200, feedOf(12)},
         "appcast fetch: latest build 12, current 10",
         12},
        {"the running build",
         "/appcast.xml",
         {200, feedOf(10)},
         "appcast fetch: latest build 10, current 10",
         10},
        {"a real feed",
         "/appcast.xml",
         {200, test::readFile(fixtures / "appcast/maccy_appcast.xml")},
         "appcast fetch: latest build 62, current 10",
         62},
        {"after one redirect",
         "/old",
         {.status = 302, .headers = {"Location: /appcast.xml"}},
         "appcast fetch: latest build 12, current 10",
         12},
        {"a feed in Windows-1252",
         "/appcast.xml",
         {200, R"(<?xml version="1.0" encoding="windows-1252"?><rss><channel>)"
               "<title>Plenwick \x96 Caf\xE9</title><item><enclosure sparkle:version=\"15\"/>"
               "</item></channel></rss>"},
         "appcast fetch: latest build 15, current 10",
         15},
        {"a feed of exactly 1 MiB",
         "/appcast.xml",
         {200, exactlyFull},
         "appcast fetch: latest build 14, current 10",
         14},
        {"not found", "/appcast.xml", {404, "no such feed"}, "appcast fetch: HTTP 404"},
        {"a server error with a feed",
         "/appcast.xml",
         {500, feedOf(12)},
         "appcast fetch: HTTP 500"},
        {"an error page",
         "/appcast.xml",
         {200, test::readFile(fixtures / "hostile/appcast_not_xml.html")},
         "appcast fetch: latest build -1, current 10"},
        {"a cut-off feed",
         "/appcast.xml",
         {200, test::readFile(fixtures / "hostile/appcast_truncated.xml")},
         "appcast fetch: latest build -1, current 10"},
        {"an external entity",
         "/appcast.xml",
         {200, test::readFile(fixtures / "hostile/appcast_xxe.xml")},
         "appcast fetch: latest build -1, current 10"},
        {"an entity bomb",
         "/appcast.xml",
         {200, "<!DOCTYPE r [<!ENTITY a \"" + std::string(1000, 'a') + "\">]><r>" +
                   [] {
                       // 20000 references to an entity of 1000 characters would expand to
                       // 20,000,000 characters; the case expects -1, so the 99 after them is never
                       // reached.
                       std::string many;
                       for (int i = 0; i < 20000; ++i)
                           many += "&a;";
                       return many;
                   }() +
                   "<sparkle:version>99</sparkle:version></r>"},
         "appcast fetch: latest build -1, current 10"},
        {"an empty answer",
         "/appcast.xml",
         {200, ""},
         "appcast fetch: latest build -1, current 10"},
        {"no content", "/appcast.xml", {204, ""}, "appcast fetch: latest build -1, current 10"},
        {"a redirect loop",
         "/loop",
         {.status = 302, .headers = {"Location: /loop"}},
         "appcast fetch failed: Maximum (5) redirects followed"},
        {"a huge feed with its length",
         "/appcast.xml",
         {200, huge},
         "appcast fetch failed: the answer is larger than 1 MiB"},
        {"a huge feed without a length",
         "/appcast.xml",
         {.body = huge, .closeDelimited = true},
         "appcast fetch failed: the answer is larger than 1 MiB"},
        {"a connection closed early",
         "/appcast.xml",
         {.body = feedOf(12), .announcedLength = 100000},
         "appcast fetch failed: *"},
        {"an answer that is not HTTP",
         "/appcast.xml",
         {.raw = feedOf(12)},
         "appcast fetch failed: Received HTTP/0.9 when not allowed"},
        {"a refused connection",
         refused,
         {},
         "appcast fetch failed: Failed to connect to 127.0.0.1 port *"},
        {"a file URL", "file:///etc/hostname", {}, "appcast fetch failed: *"},
        {"a malformed URL", "http://[127.0.0.1/appcast.xml", {}, "appcast fetch failed: *"},
    };
    // Each case runs with no stored build and with 11 stored, showing that failed checks keep what
    // was stored.
    for (std::optional<int64_t> stored : {std::optional<int64_t>(), std::optional<int64_t>(11)}) {
        for (const FeedCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (stored ? ", build 11 stored" : ""));
            ASSERT_TRUE(preferences->remove(UpdateNudge::lastCheckKey));
            ASSERT_TRUE(preferences->remove(UpdateNudge::latestBuildKey));
            if (stored) {
                ASSERT_TRUE(preferences->setInteger(UpdateNudge::latestBuildKey, *stored));
            }
            // /appcast.xml always serves feed 12 so that the redirect case's target answers; a
            // case's own response for that path then replaces it.
            server.respond("/appcast.xml", {200, feedOf(12)});
            if (c.path.starts_with('/'))
                server.respond(c.path, c.response);
            const std::string url = c.path.starts_with('/') ? server.url(c.path) : c.path;
            // Reset each round so that the stored check time is always 1700000001.
            clock = 1700000000;
            Log::Capture capture;

            auto suffix = nudgeFor(url, 10).suffix();

            auto messages = capture.messages("update");
            // Every check logs exactly one line, whatever its outcome.
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_TRUE(matches(messages[0], c.logged)) << messages[0];
            // Failures record the check time too, so a failing feed is asked again only after a
            // day.
            EXPECT_EQ(preferences->date(UpdateNudge::lastCheckKey).value(),
                      Preferences::Date(1700000001s));
            // With 11 stored, "not found" keeps 11 and still nudges, "the running build" replaces
            // it with 10 and does not, and a build -1 answer leaves 11 in place, so -1 is never
            // stored.
            std::optional<int64_t> known = c.build ? c.build : stored;
            EXPECT_EQ(preferences->integer(UpdateNudge::latestBuildKey).value(), known);
            // An absent build is an empty optional, which compares below any value, so no nudge
            // results.
            EXPECT_EQ(suffix, known > 10 ? std::optional(nudge) : std::nullopt);
        }
    }
}

// A stalled server accepts the request and never answers. The 1.9 to 5 second bounds bracket the
// two-second time-out, and the time-out still stores a check time.
TEST_F(UpdateNudgeTest, AServerThatNeverAnswersTimesOutAfterTwoSeconds) {
    server.respond("/appcast.xml", {.stall = true});
    Log::Capture capture;
    auto started = std::chrono::steady_clock::now();

    EXPECT_EQ(nudgeFor(server.url("/appcast.xml"), 10).suffix(), std::nullopt);

    auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_GE(elapsed, 1900ms);
    EXPECT_LT(elapsed, 5s);
    auto messages = capture.messages("update");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].starts_with("appcast fetch failed: Operation timed out after"))
        << messages[0];
    EXPECT_TRUE(preferences->date(UpdateNudge::lastCheckKey).value());
}

TEST_F(UpdateNudgeTest, ACancelledRequestStoresNothingAndTheNextShareAsksAgain) {
    server.respond("/appcast.xml", {.stall = true});
    Log::Capture capture;
    // Starts as a string so that a result never written cannot pass for nullopt.
    std::optional<std::string> suffix = "not yet";
    std::chrono::steady_clock::duration afterStop{};
    {
        std::jthread share([&](std::stop_token stop) {
            suffix = nudgeFor(server.url("/appcast.xml"), 10).suffix(stop);
        });
        // Waits until the request has reached the server, so the stop cuts a transfer in progress
        // instead of coming before it.
        ASSERT_TRUE(server.waitForRequests(1, 5s));
        auto stopped = std::chrono::steady_clock::now();
        share.request_stop();
        // Joined before reading suffix, which the worker thread wrote.
        share.join();
        afterStop = std::chrono::steady_clock::now() - stopped;
    }
    // Well before the time-out: the stop aborted the transfer.
    EXPECT_LT(afterStop, 1s);
    EXPECT_EQ(suffix, std::nullopt);
    // Nothing was stored, so the next call counts as never having checked and fetches again.
    EXPECT_FALSE(preferences->date(UpdateNudge::lastCheckKey).value());
    EXPECT_FALSE(preferences->integer(UpdateNudge::latestBuildKey).value());
    EXPECT_TRUE(capture.messages("update").empty());

    server.respond("/appcast.xml", {200, feedOf(12)});
    EXPECT_EQ(nudgeFor(server.url("/appcast.xml"), 10).suffix(), nudge);
    EXPECT_EQ(server.requests(), 2);
}

// A token stopped before the call gives no request and no stored check time, yet the stored build
// 11 is still compared with 10 and nudges.
TEST_F(UpdateNudgeTest, AShareStoppedBeforeTheCheckMakesNoRequest) {
    server.respond("/appcast.xml", {200, feedOf(12)});
    ASSERT_TRUE(preferences->setInteger(UpdateNudge::latestBuildKey, 11));
    std::stop_source stopped;
    stopped.request_stop();

    EXPECT_EQ(nudgeFor(server.url("/appcast.xml"), 10).suffix(stopped.get_token()), nudge);
    EXPECT_EQ(server.requests(), 0);
    EXPECT_FALSE(preferences->date(UpdateNudge::lastCheckKey).value());
}

// A port that was free a moment ago, for a server that binds it itself.
uint16_t freePort() {
    int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed address leaves the port at 0, so bind lets the kernel pick a free port, which
    // getsockname then reads back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

// openssl's own test server with a certificate nobody vouches for, stopped when it goes.
class SelfSignedServer {
public:
    explicit SelfSignedServer(const std::filesystem::path& folder) {
        const std::string key = (folder / "key.pem").string();
        const std::string certificate = (folder / "certificate.pem").string();
        const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "
                                 "/CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
                                 key + " -out " + certificate + " >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0)
            return;
        port = freePort();
        const std::string accept = "127.0.0.1:" + std::to_string(port);
        m_process = fork();
        // The child sends its standard streams to /dev/null and becomes openssl s_server, which
        // answers any request with a status page. Exit code 127 means the exec failed.
        if (m_process == 0) {
            int null = ::open("/dev/null", O_RDWR);
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            execlp("openssl", "openssl", "s_server", "-quiet", "-www", "-accept", accept.c_str(),
                   "-cert", certificate.c_str(), "-key", key.c_str(), nullptr);
            _exit(127);
        }
    }
    // Only a started child is signalled and then reaped, so no zombie outlives the test.
    ~SelfSignedServer() {
        if (m_process > 0) {
            kill(m_process, SIGTERM);
            waitpid(m_process, nullptr, 0);
        }
    }

    // True once the server accepts connections.
    bool ready() const {
        // Up to 500 tries 10 ms apart, about five seconds. It returns false at once when no
        // process was started.
        for (int attempt = 0; m_process > 0 && attempt < 500; ++attempt) {
            int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            bool connected =
                ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            ::close(probe);
            if (connected)
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // Stays 0 until the certificate has been made.
    uint16_t port = 0;

private:
    pid_t m_process = -1;
};

TEST_F(UpdateNudgeTest, ACertificateThatIsNotTrustedFailsTheRequest) {
    // The set-up installs openssl; without it this case cannot be shown, which is a failure.
    ASSERT_EQ(std::system("command -v openssl >/dev/null 2>&1"), 0) << "openssl is not installed";
    SelfSignedServer tls(folder.path());
    ASSERT_TRUE(tls.ready()) << "openssl s_server did not start";
    Log::Capture capture;

    EXPECT_EQ(
        nudgeFor("https://127.0.0.1:" + std::to_string(tls.port) + "/appcast.xml", 10).suffix(),
        std::nullopt);

    auto messages = capture.messages("update");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].starts_with("appcast fetch failed: SSL certificate problem: "))
        << messages[0];
}

// Build 0 is compared like any other number, so feed build 1 counts as newer.
TEST_F(UpdateNudgeTest, ARunningBuildOfZeroIsOlderThanAnyFeed) {
    server.respond("/appcast.xml", {200, feedOf(1)});
    EXPECT_EQ(nudgeFor(server.url("/appcast.xml"), 0).suffix(), nudge);
}

} // namespace
