/*
 * Runs the plenwick-share program as a child process under a home, temporary folder, settings and
 * runtime folder of its own, and checks everything a share leaves behind. That covers the exit
 * status, the last line of standard output, the progress and log lines on standard error, the
 * JPEGs below Pictures/Socials, the one-line record in .plenwick.log, the notifications a private
 * session bus receives, and the temporary folder, which should end up empty. The Share fixture
 * fills an environment map in SetUp. Each test edits that map before it calls share, run or
 * readingStandardInput, so the edits reach the child it starts. The free helpers read records,
 * compare folder trees byte by byte, and make the FIFOs, sockets and whole-JPEG checks the cases
 * need.
 */
#include "ChildProcess.hpp"
#include "FifoWriter.hpp"
#include "LocalHttpServer.hpp"
#include "PlatformServices/FileDescriptor.hpp"
#include "PlatformServices/FileStaging.hpp"
#include "PlatformServices/Preferences.hpp"
#include "PlatformServices/TemporaryFolder.hpp"
#include "PlenwickCore/SpecStore.hpp"
#include "PrivateSessionBus.hpp"
#include "ScopedMount.hpp"
#include "TestSupport.hpp"

#include <algorithm>
#include <clocale>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <vips/vips8>

using namespace plenwick;
using namespace std::chrono_literals;
using testing::HasSubstr;
using Path = std::filesystem::path;

namespace {

// Splits text at newline characters. A last line without a trailing newline is still returned, and
// empty text gives an empty vector, so any caller that takes .back() relies on the program having
// printed at least one line.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::stringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        result.push_back(line);
    return result;
}

// A user account of the test's own: home, settings and temporary folder, no display, and an
// update feed that nobody answers unless a test serves one.
class Share : public testing::Test {
public:
    // The fixture's own folder stands in for the user's home. Every other path in the tests is
    // derived from it, so nothing outside it is touched.
    Path home() const { return m_home.path(); }
    // Where the share writes one folder per spec and .plenwick.log when no user-dirs file names
    // another Pictures folder.
    Path root() const { return m_home / "Pictures/Socials"; }
    // Given to the child as TMPDIR. The share's staging folders live here, which is why an empty
    // folder means the share cleaned up after itself.
    Path temporary() const { return m_home / "tmp"; }

    // The folders must exist before the child starts. The runtime folder is set to owner-only
    // permissions because XDG_RUNTIME_DIR is expected to be readable only by its user.
    void SetUp() override {
        std::filesystem::create_directories(temporary());
        std::filesystem::create_directories(home() / "runtime");
        std::filesystem::permissions(home() / "runtime", std::filesystem::perms::owner_all);
        // An entry of std::nullopt removes the variable from the child's environment, as the case
        // named "HOME is not set" relies on. With DISPLAY and WAYLAND_DISPLAY removed the program
        // takes its terminal path. PLENWICK_LOG routes log lines to standard error, where tests
        // wait for them. The feed URL points at a port nothing listens on, so the update check
        // fails at once. no_proxy keeps a proxy set outside the tests away from the loopback
        // address.
        m_environment = {
            {"HOME", home().string()},
            {"XDG_CONFIG_HOME", (home() / ".config").string()},
            {"XDG_CACHE_HOME", std::nullopt},
            {"TMPDIR", temporary().string()},
            {"XDG_RUNTIME_DIR", (home() / "runtime").string()},
            {"PLENWICK_LOG", "stderr"},
            {"PLENWICK_FEED_URL",
             "http://127.0.0.1:" + std::to_string(test::LocalHttpServer::closedPort()) + "/"},
            {"DISPLAY", std::nullopt},
            {"WAYLAND_DISPLAY", std::nullopt},
            {"no_proxy", "127.0.0.1"},
        };
    }

    // Puts the program path in front as argv[0] and takes the environment map as it stands at this
    // call. Callers set further fields afterwards, such as pipeStandardInput, outputReaderGone or
    // standardInputFile.
    test::ChildProcess::Options share(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), PLENWICK_SHARE_PROGRAM);
        return {arguments, m_environment, false};
    }

    // A share of what it reads on standard input, which the test writes.
    test::ChildProcess::Options readingStandardInput() {
        // The single argument "-" tells the program to read one item from standard input.
        auto options = share({"-"});
        // Without this the child would get no pipe for the test to write into.
        options.pipeStandardInput = true;
        return options;
    }

    // Starts the share with no standard input and blocks until it exits, returning its status and
    // both outputs.
    test::ChildProcess::Exit run(std::vector<std::string> arguments) {
        test::ChildProcess process(share(std::move(arguments)));
        return process.wait();
    }

    // Each finished or cancelled share appends one line. Counting lines before and after a run
    // therefore shows whether that run recorded anything.
    std::vector<std::string> diagnosticRecords() const {
        return lines(test::readFile(root() / ".plenwick.log"));
    }

    // True only when every staging folder a share made below TMPDIR is gone. In the case that
    // fills TMPDIR, the test's filler file stays there, so that case checks names instead.
    bool stagingIsGone() const { return std::filesystem::is_empty(temporary()); }

    // The files of a folder tree, by path below it, with their bytes.
    static std::map<std::string, std::string> contentsOf(const Path& folder) {
        // Errors from iteration are ignored, so a missing folder yields an empty map. Keys are
        // paths relative to the folder. Comparing two maps shows that no file was added, removed
        // or changed in any byte.
        std::map<std::string, std::string> files;
        std::error_code ignored;
        // Passing the error code to the constructor and to increment keeps an unreadable entry
        // from throwing in the middle of a comparison.
        for (auto it = std::filesystem::recursive_directory_iterator(folder, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
            if (it->is_regular_file())
                files[std::filesystem::relative(it->path(), folder).string()] =
                    test::readFile(it->path());
        return files;
    }

    // Photos of the given size in `folder`: the first one written, the others hard links to it.
    std::vector<std::string> photos(const Path& folder, int count, int width, int height) {
        std::filesystem::create_directories(folder);
        std::vector<std::string> paths;
        for (int i = 0; i < count; ++i) {
            Path photo = folder / ("photo" + std::to_string(i) + ".jpg");
            if (i == 0)
                test::writeImage(photo, width, height);
            else
                std::filesystem::create_hard_link(folder / "photo0.jpg", photo);
            paths.push_back(photo.string());
        }
        return paths;
    }

    // Writes the JSON bytes straight under SpecStore::specsKey in the shared preferences suite,
    // bypassing SpecStore::save. This lets tests store lists save would never produce, such as
    // numbers out of range. The suite file path has to match the one the program opens.
    void storeSpecList(const std::string& json) {
        auto suite = Preferences::open(home() / ".config/plenwick" /
                                       (std::string(Preferences::sharedSuiteName) + ".sqlite3"))
                         .valueOr(nullptr);
        // Fails and returns from this helper when the preferences file cannot be opened, for
        // example below a read-only mount.
        ASSERT_TRUE(suite);
        ASSERT_TRUE(
            suite->setData(SpecStore::specsKey, Preferences::Data(json.begin(), json.end())));
    }

    test::TemporaryFolder m_home;
    // Mapped values of std::nullopt mean the variable is unset in the child. A test copies and
    // restores the whole map to undo its edits between cases.
    std::map<std::string, std::optional<std::string>> m_environment;
};

// A full share with a notification server listening: outputs at the expected sizes, progress
// lines, one record, one notification, and a second share appending to the log.
TEST_F(Share, ExportsRecordsAndNotifies) {
    // A private bus keeps the desktop's own notification server from seeing these calls, and lets
    // the test read back each Notify call.
    test::PrivateSessionBus bus;
    bus.startNotificationServer();
    m_environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    Path photos = home() / "photos";
    std::filesystem::create_directories(photos);
    test::writeImage(photos / "wide.jpg", 4000, 3000);
    test::writeImage(photos / "Tall & <small>.png", 600, 900);

    // The second item is a file URL whose %20, %26 and %3C stand for a space, an ampersand and a
    // less-than sign. The share must decode them to find "Tall & <small>.png".
    auto exit = run({(photos / "wide.jpg").string(),
                     "file://" + (photos / "Tall%20%26%20%3Csmall%3E.png").string()});

    EXPECT_EQ(exit.status, 0) << exit.standardError;
    // The last line of standard output is the summary that scripts read.
    EXPECT_EQ(lines(exit.standardOutput).back(), "Exported 2 photos to Socials");
    // The progress line, then once more with the count as the photos finish.
    std::vector<std::string> progress;
    // The progress lines go to standard error, mixed with log lines, so only those starting with
    // the label are kept.
    for (const std::string& line : lines(exit.standardError))
        if (line.starts_with("Exporting for "))
            progress.push_back(line);
    ASSERT_GE(progress.size(), 3u) << exit.standardError;
    EXPECT_EQ(progress[0], "Exporting for Instagram, Threads and Facebook…");
    // The first counted line starts at 0 of the total, and the last one reaches it.
    EXPECT_EQ(progress[1], "Exporting for Instagram, Threads and Facebook… 0 of 2");
    EXPECT_EQ(progress.back(), "Exporting for Instagram, Threads and Facebook… 2 of 2");
    // The landscape photo is scaled by its width: for instagram and threads 1080/4000 = 0.27, and
    // 3000 × 0.27 = 810. Facebook gets 2048 × 1536. The 600 × 900 photo keeps its size because it
    // is smaller than the limits.
    const struct {
        const char* file;
        int width;
        int height;
    } outputs[] = {
        {"instagram/wide.jpg", 1080, 810},         {"threads/wide.jpg", 1080, 810},
        {"facebook/wide.jpg", 2048, 1536},         {"instagram/Tall & <small>.jpg", 600, 900},
        {"facebook/Tall & <small>.jpg", 600, 900},
    };
    for (const auto& output : outputs) {
        SCOPED_TRACE(output.file);
        // Opening each output with libvips checks the real pixel size, not just that a file
        // exists.
        vips::VImage image = vips::VImage::new_from_file((root() / output.file).c_str());
        EXPECT_EQ(image.width(), output.width);
        EXPECT_EQ(image.height(), output.height);
    }

    auto records = diagnosticRecords();
    ASSERT_EQ(records.size(), 1u);
    // The record starts with a UTC timestamp, then the item count, the types offered, the names
    // loaded, the notes and the nudge. It ends with the duration to two decimals and the summary
    // line.
    EXPECT_TRUE(std::regex_match(
        records[0],
        std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \+0000 items=2 )"
                   R"(types=\["public.jpeg,public.file-url", "public.png,public.file-url"\] )"
                   R"(loaded=\["wide.jpg", "Tall & <small>.png"\] notes=\[\] nudge=none )"
                   R"(share finished in \d+\.\d\ds: Exported 2 photos to Socials)")))
        << records[0];
    // Both items were local files, and nothing they staged remains.
    EXPECT_TRUE(stagingIsGone());

    auto calls = bus.notifyCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].appName, "Plenwick");
    EXPECT_EQ(calls[0].summary, "Plenwick");
    EXPECT_EQ(calls[0].body, "Exported 2 photos to Socials");
    // Per the desktop notifications specification, -1 leaves the timeout to the server.
    EXPECT_EQ(calls[0].expireTimeout, -1);

    // A second share adds a record below the first.
    run({(photos / "wide.jpg").string()});
    // Appending keeps earlier lines as they were: the first record must be unchanged by the second
    // share.
    EXPECT_EQ(diagnosticRecords().size(), 2u);
    EXPECT_EQ(diagnosticRecords()[0], records[0]);
}

// Runs once with a server that advertises body-markup and once with one that does not. Only in the
// first case does the body escape the markup characters of the file name.
TEST_F(Share, EscapesTheBodyForServersThatReadMarkup) {
    for (bool markup : {true, false}) {
        SCOPED_TRACE(markup);
        test::PrivateSessionBus::Options options;
        // The capability list is what the server reports from GetCapabilities, which is what the
        // program can base its escaping on.
        options.capabilities = markup ? std::vector<std::string>{"body", "body-markup"}
                                      : std::vector<std::string>{"body"};
        test::PrivateSessionBus bus(options);
        bus.startNotificationServer();
        m_environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
        // JPEG by its first bytes, so it is staged, and then fails to decode.
        std::ofstream(home() / "a<b>&c.jpg") << "\xff\xd8\xff\xe0 and nothing more";

        // A decode failure makes the share fail with exit status 1 and the "failed on" body.
        auto exit = run({(home() / "a<b>&c.jpg").string()});

        EXPECT_EQ(exit.status, 1);
        auto calls = bus.notifyCalls();
        ASSERT_EQ(calls.size(), 1u);
        // With markup, <, > and & become entities so the server shows the name as written. Without
        // markup the name goes through unchanged.
        EXPECT_EQ(calls[0].body, markup ? "Plenwick failed on a&lt;b&gt;&amp;c.jpg: not a readable "
                                          "image"
                                        : "Plenwick failed on a<b>&c.jpg: not a readable image");
        EXPECT_EQ(calls[0].summary, "Plenwick");
    }
}

// A bus with no notification server: the Notify call fails, yet the share still exports, records
// and exits 0. The failure only shows on standard error.
TEST_F(Share, CompletesWithoutANotificationServer) {
    test::PrivateSessionBus bus;
    m_environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    test::writeImage(home() / "a.png", 50, 40);

    auto exit = run({(home() / "a.png").string()});

    EXPECT_EQ(exit.status, 0);
    EXPECT_THAT(exit.standardError, HasSubstr("notification failed: "));
    EXPECT_EQ(lines(exit.standardOutput).back(), "Exported 1 photo to Socials");
    EXPECT_EQ(diagnosticRecords().size(), 1u);
}

// Items are numbered from 0 in argument order. The missing file is item 1, the folder item 2 (only
// its prefix is checked), the text file item 3, the PDF item 4, and the https URL item 5. That URL
// is offered only as public.url, so nothing can load it.
TEST_F(Share, SkipsWhatIsNoImageAndSaysWhy) {
    Path folder = home() / "folder";
    std::filesystem::create_directories(folder);
    std::ofstream(home() / "notes.txt") << "plain text";
    std::ofstream(home() / "doc.pdf") << "%PDF-1.4\n";
    test::writeImage(home() / "ok.png", 50, 40);

    auto exit = run({(home() / "ok.png").string(), (home() / "missing.png").string(),
                     folder.string(), (home() / "notes.txt").string(),
                     (home() / "doc.pdf").string(), "https://example.org/a.jpg"});

    // Any skipped item makes the exit status 1 even though one photo was exported.
    EXPECT_EQ(exit.status, 1);
    // Five of six items skipped: the summary counts them after the comma.
    EXPECT_EQ(lines(exit.standardOutput).back(), "Exported 1 photo to Socials, 5 items skipped");
    auto records = diagnosticRecords();
    ASSERT_EQ(records.size(), 1u);
    for (std::string note :
         {"\"item 1: copy of file-url " + (home() / "missing.png").string() +
              " failed: No such file or directory\"",
          std::string("\"item 3: file-url notes.txt is not an image\""),
          std::string("\"item 4: file-url doc.pdf is not an image\""),
          std::string("\"item 5: no image or file URL among [\\\"public.url\\\"]\"")})
        EXPECT_THAT(records[0], HasSubstr(note));
    EXPECT_THAT(records[0], HasSubstr("\"item 2: "));
    EXPECT_TRUE(stagingIsGone());
}

// The name holds a double quote, a backslash, a tab, a newline and non-ASCII UTF-8 bytes. These
// test both staging and the escaping inside the record.
TEST_F(Share, OddFileNamesAreStagedExportedAndEscaped) {
    std::string name = "say \"cheese\" \\ tab\there\nline \xc3\xa9t\xc3\xa9.png";
    test::writeImage(home() / name, 60, 40);

    auto exit = run({(home() / name).string()});

    EXPECT_EQ(exit.status, 0) << exit.standardError;
    // The output keeps the base name and swaps the four-character ".png" for ".jpg".
    std::string base = name.substr(0, name.size() - 4);
    EXPECT_TRUE(std::filesystem::exists(root() / "instagram" / (base + ".jpg")));
    auto records = diagnosticRecords();
    ASSERT_EQ(records.size(), 1u);
    // In the record a quote becomes \", a backslash \\, a tab \t and a newline \n. The UTF-8 bytes
    // stay as they are.
    EXPECT_THAT(
        records[0],
        HasSubstr("loaded=[\"say \\\"cheese\\\" \\\\ tab\\there\\nline \xc3\xa9t\xc3\xa9.png\"]"));
}

// Bytes on standard input have no name. The share names the item from its type, as image.png, and
// exports image.jpg.
TEST_F(Share, ImageBytesOnStandardInput) {
    test::writeImage(home() / "piped.png", 300, 200);
    // readingStandardInput passes "-" and gives the child a pipe for its standard input.
    test::ChildProcess process(readingStandardInput());
    process.writeStandardInput(test::readFile(home() / "piped.png"));

    auto exit = process.wait();

    EXPECT_EQ(exit.status, 0) << exit.standardError;
    EXPECT_TRUE(std::filesystem::exists(root() / "instagram/image.jpg"));
    EXPECT_THAT(diagnosticRecords().at(0),
                HasSubstr("types=[\"public.png\"] loaded=[\"image.png\"]"));

    // A second share that receives no bytes counts its one item as skipped and exits 1.
    test::ChildProcess nothing(readingStandardInput());
    auto skipped = nothing.wait();
    EXPECT_EQ(skipped.status, 1);
    EXPECT_EQ(lines(skipped.standardOutput).back(),
              "Exported 0 photos to Socials, 1 items skipped");
}

// A stored spec list replaces the default one, and a feed advertising a newer version adds the
// update nudge.
TEST_F(Share, UsesTheStoredSpecListAndAppendsTheNudge) {
    auto suite = Preferences::open(home() / ".config/plenwick" /
                                   (std::string(Preferences::sharedSuiteName) + ".sqlite3"))
                     .valueOr(nullptr);
    ASSERT_TRUE(suite);
    SpecStore store(suite);
    // One spec, mastodon, limiting the long edge to 400 pixels at quality 0.9.
    ASSERT_TRUE(store.save({{"mastodon", "mastodon", SizeRule::longEdge(400), 0.9}}));

    test::LocalHttpServer feed;
    // A feed item whose version is far above the program's, so the check reports an update.
    feed.respond("/appcast.xml",
                 {200, R"(<rss><channel><item><enclosure sparkle:version="99999"/></item>)"
                       R"(</channel></rss>)"});
    m_environment["PLENWICK_FEED_URL"] = feed.url("/appcast.xml");
    test::writeImage(home() / "a.png", 1000, 500);

    auto exit = run({(home() / "a.png").string()});

    EXPECT_EQ(exit.status, 0) << exit.standardError;
    EXPECT_EQ(lines(exit.standardOutput).back(),
              "Exported 1 photo to Socials \u00b7 Update available: open Plenwick");
    EXPECT_TRUE(std::filesystem::exists(root() / "mastodon/a.jpg"));
    // The stored list replaces the defaults, so no default folder is created.
    EXPECT_FALSE(std::filesystem::exists(root() / "instagram"));
    EXPECT_THAT(diagnosticRecords().at(0),
                HasSubstr(" nudge= \u00b7 Update available: open Plenwick share finished in "));
    // Exactly one feed fetch for this share.
    EXPECT_EQ(feed.requests(), 1);
}

// The output root is a plain file. The export fails, yet the share still posts one notification
// and prints a failure line.
TEST_F(Share, AnUnwritableOutputRootStillEndsInANotification) {
    test::PrivateSessionBus bus;
    bus.startNotificationServer();
    m_environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    std::filesystem::create_directories(home() / "Pictures");
    std::ofstream(root()) << "a file where the Socials folder should be";
    test::writeImage(home() / "a.png", 50, 40);

    auto exit = run({(home() / "a.png").string()});

    EXPECT_EQ(exit.status, 1);
    EXPECT_THAT(lines(exit.standardOutput).back(), HasSubstr("Plenwick failed on a.png: "));
    EXPECT_EQ(bus.notifyCalls().size(), 1u);
    // The file in the folder's place is left as it was; the share does not replace it.
    EXPECT_EQ(test::readFile(root()), "a file where the Socials folder should be");
    EXPECT_TRUE(stagingIsGone());
}

// A share dismissed while still reading standard input exits 130. It leaves no record, no
// notification and no staging folder.
TEST_F(Share, DismissedWhileLoadingLeavesNothingBehind) {
    test::PrivateSessionBus bus;
    bus.startNotificationServer();
    m_environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    test::ChildProcess process(readingStandardInput());
    // The provider waits for the rest of the bytes, which never come.
    process.writeStandardInput("\x89PNG\r\n");
    // Waits until the child has taken hold of SIGTERM, so the signal is handled and does not use
    // its default action.
    ASSERT_TRUE(process.waitUntilReceiving(SIGTERM, 30s));
    // Gives the share time to reach the read that is waiting, so the signal interrupts loading and
    // not start-up.
    std::this_thread::sleep_for(200ms);
    process.signal(SIGTERM);

    auto exit = process.wait();

    // 130 is the status for a dismissal. The terminal and window cases show it for SIGTERM and
    // SIGINT alike.
    EXPECT_EQ(exit.status, 130) << exit.standardError;
    // Dismissing before the export means no record at all, not even an empty one.
    EXPECT_FALSE(std::filesystem::exists(root() / ".plenwick.log"));
    EXPECT_TRUE(bus.notifyCalls().empty());
    EXPECT_TRUE(stagingIsGone());
}

// 24 copies of a 3000 × 2000 PNG keep the export busy long enough that SIGTERM, sent after the
// first "wrote" log line, lands partway through.
TEST_F(Share, DismissedDuringTheExportKeepsTheRecordButPostsNothing) {
    test::PrivateSessionBus bus;
    bus.startNotificationServer();
    m_environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    std::vector<std::string> arguments;
    for (int i = 0; i < 24; ++i) {
        Path photo = home() / ("photo" + std::to_string(i) + ".png");
        if (i == 0)
            test::writeImage(photo, 3000, 2000);
        else
            std::filesystem::copy_file(home() / "photo0.png", photo);
        arguments.push_back(photo.string());
    }
    test::ChildProcess process(share(arguments));
    // The first written output proves the export had begun before the signal.
    ASSERT_TRUE(process.waitForStandardError("plenwick[export] wrote ", 60s));
    process.signal(SIGTERM);

    auto exit = process.wait();

    EXPECT_EQ(exit.status, 130);
    auto records = diagnosticRecords();
    ASSERT_EQ(records.size(), 1u);
    // A share dismissed during the export records that it was cancelled, but posts no
    // notification.
    EXPECT_THAT(records[0], HasSubstr(": cancelled"));
    EXPECT_TRUE(bus.notifyCalls().empty());
    EXPECT_TRUE(stagingIsGone());
    // Fewer than 24 outputs in one folder shows that the export stopped early instead of
    // finishing.
    EXPECT_LT(std::distance(std::filesystem::directory_iterator(root() / "instagram"),
                            std::filesystem::directory_iterator()),
              24);
}

// With a display the program shows its window. The offscreen platform lets that path run here
// while the outcome stays the same as in the terminal.
TEST_F(Share, WithADisplayTheWindowRunsTheSameShare) {
    // The offscreen platform stands in for the display the program believes it has.
    m_environment["DISPLAY"] = ":99";
    m_environment["QT_QPA_PLATFORM"] = "offscreen";
    test::writeImage(home() / "a.png", 50, 40);

    auto exit = run({(home() / "a.png").string()});

    EXPECT_EQ(exit.status, 0) << exit.standardError;
    EXPECT_EQ(lines(exit.standardOutput).back(), "Exported 1 photo to Socials");
    EXPECT_TRUE(std::filesystem::exists(root() / "instagram/a.jpg"));

    // A display nobody serves: the window is drawn nowhere, and the share still completes.
    m_environment["DISPLAY"] = ":4242";
    m_environment["QT_QPA_PLATFORM"] = std::nullopt;
    auto unreachable = run({(home() / "a.png").string()});
    EXPECT_EQ(unreachable.status, 0) << unreachable.standardError;
    EXPECT_EQ(lines(unreachable.standardOutput).back(), "Exported 1 photo to Socials");
    // Restored for the dismissal below, which also runs with a window.
    m_environment["QT_QPA_PLATFORM"] = "offscreen";

    test::ChildProcess slow(readingStandardInput());
    slow.writeStandardInput("\x89PNG\r\n");
    // SIGINT is the other dismissal signal. In the window it too must end loading with 130.
    ASSERT_TRUE(slow.waitUntilReceiving(SIGINT, 30s));
    std::this_thread::sleep_for(200ms);
    slow.signal(SIGINT);
    EXPECT_EQ(slow.wait().status, 130);
    // Two records come from the two completed runs. The dismissed one added none.
    EXPECT_EQ(diagnosticRecords().size(), 2u);
    EXPECT_TRUE(stagingIsGone());
}

// Help and version print and exit 0. No arguments, or an unknown option, is a usage error with
// status 2.
TEST_F(Share, CommandLine) {
    auto help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.standardOutput, HasSubstr("Usage: plenwick-share"));
    auto version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_THAT(version.standardOutput, HasSubstr("0.1.0"));
    EXPECT_EQ(run({}).status, 2);
    EXPECT_EQ(run({"--frobnicate", "a.png"}).status, 2);
    // Answered into a pipe nobody reads any more: the answer is lost, the program still ends well.
    auto unread = share({"--help"});
    // The reader of standard output is gone before the program answers. Losing the help text must
    // not turn into a failure status.
    unread.outputReaderGone = true;
    EXPECT_EQ(test::ChildProcess(unread).wait().status, 0);
    // None of these runs is a share, so no output folder is created.
    EXPECT_FALSE(std::filesystem::exists(root()));
}

// A JPEG that libvips decodes to its last row without an error.
bool isWholeJpeg(const Path& file) {
    // fail_on warning makes libvips raise an error for truncated or corrupt data instead of
    // filling the gap.
    try {
        vips::VImage image = vips::VImage::new_from_file(
            file.c_str(), vips::VImage::option()->set("fail_on", VIPS_FAIL_ON_WARNING));
        // libvips reads lazily. Averaging touches every pixel, so the whole file is decoded down
        // to its last row.
        image.avg();
        return image.width() > 0;
    } catch (const vips::VError&) {
        // Clears the error buffer so that libvips messages from this file do not show up after a
        // later failure.
        vips_error_clear();
        return false;
    }
}

// A share whose standard output and standard error lose their reader must still finish with status
// 0, whole outputs, one record and one notification.
TEST_F(Share, AReaderOfTheProgressThatWentAwayIsNoFailedShare) {
    test::PrivateSessionBus bus;
    bus.startNotificationServer();
    m_environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    // As in `plenwick-share photos… 2>&1 >/dev/null | head -n1`: every progress line, log line
    // and the last line meet a pipe whose reader has gone.
    auto options = share(photos(home() / "photos", 4, 1600, 1200));
    // Every progress line, log line and the summary meets a closed pipe. The share must not stop
    // early over it.
    options.outputReaderGone = true;

    auto exit = test::ChildProcess(options).wait();

    EXPECT_EQ(exit.status, 0);
    for (const char* folder : {"instagram", "threads", "facebook"}) {
        auto names = test::namesIn(root() / folder);
        EXPECT_EQ(names.size(), 4u) << folder;
        for (const std::string& name : names)
            EXPECT_TRUE(isWholeJpeg(root() / folder / name)) << folder << "/" << name;
    }
    auto records = diagnosticRecords();
    ASSERT_EQ(records.size(), 1u);
    // The record holds the summary even though nobody read it on standard output.
    EXPECT_THAT(records[0], HasSubstr("s: Exported 4 photos to Socials"));
    auto calls = bus.notifyCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].body, "Exported 4 photos to Socials");
    EXPECT_TRUE(stagingIsGone());
}

// "--" ends option parsing, so "-platform" and "nonexistent" are items, even for the window. The
// toolkit would otherwise read them as its own options.
TEST_F(Share, EveryArgumentAfterTheDashesIsAFileEvenWithAWindow) {
    m_environment["DISPLAY"] = ":99";
    m_environment["QT_QPA_PLATFORM"] = "offscreen";
    test::writeImage(home() / "a.jpg", 60, 40);

    // Files named like the toolkit's own options, which would choose a platform that is not there.
    auto exit = run({"--", "-platform", "nonexistent", (home() / "a.jpg").string()});

    // Both look-alike arguments are missing files, so two items are skipped and the status is 1.
    EXPECT_EQ(exit.status, 1) << exit.standardError;
    ASSERT_FALSE(lines(exit.standardOutput).empty()) << exit.standardError;
    EXPECT_EQ(lines(exit.standardOutput).back(), "Exported 1 photo to Socials, 2 items skipped");
    EXPECT_TRUE(isWholeJpeg(root() / "instagram/a.jpg"));
    auto records = diagnosticRecords();
    ASSERT_EQ(records.size(), 1u);
    // Three items: the two option-like names and the photo, which is item 2.
    EXPECT_THAT(records[0], HasSubstr(" items=3 "));
    EXPECT_THAT(records[0], HasSubstr(" loaded=[\"a.jpg\"] "));
    // Item 0's note names "-platform" and item 1's names "nonexistent", in argument order.
    EXPECT_TRUE(std::regex_search(records[0], std::regex(R"(notes=\["item 0: [^"]*-platform)")))
        << records[0];
    EXPECT_TRUE(std::regex_search(records[0], std::regex(R"(", "item 1: [^"]*nonexistent)")))
        << records[0];
    EXPECT_TRUE(stagingIsGone());
}

// When libvips cannot start, the share ends the way a failed share does: status 1, the failure
// line, one notification, one record, no outputs, and no staging folder. This holds in the
// terminal and in the window alike.
TEST_F(Share, AnImageLibraryThatCannotStartEndsLikeAnyFailedShare) {
    test::PrivateSessionBus bus;
    bus.startNotificationServer();
    m_environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    // libvips falls back to the prefix it was built with whatever the environment says, so no
    // state of this machine makes it refuse to start: a vips_init that refuses is preloaded.
    m_environment["LD_PRELOAD"] = PLENWICK_VIPS_INIT_FAILS_LIBRARY;
    // A sanitized build wants its runtime first, and the preloaded library comes before it.
    m_environment["ASAN_OPTIONS"] = "verify_asan_link_order=0";
    // Written before the loop: the preloaded library affects only the child, not this process.
    test::writeImage(home() / "a.png", 50, 40);

    for (bool window : {false, true}) {
        SCOPED_TRACE(window ? "window" : "terminal");
        m_environment["DISPLAY"] = window ? std::optional<std::string>(":99") : std::nullopt;
        m_environment["QT_QPA_PLATFORM"] =
            window ? std::optional<std::string>("offscreen") : std::nullopt;
        // Counts taken before each run, so each pass checks that exactly one more record and one
        // more notification appeared.
        size_t records = diagnosticRecords().size();
        size_t notifications = bus.notifyCalls().size();

        auto exit = run({(home() / "a.png").string()});

        const std::string body = "Plenwick failed: the image library could not start";
        EXPECT_EQ(exit.status, 1) << exit.standardError;
        ASSERT_FALSE(lines(exit.standardOutput).empty()) << exit.standardError;
        EXPECT_EQ(lines(exit.standardOutput).back(), body);
        auto calls = bus.notifyCalls();
        ASSERT_EQ(calls.size(), notifications + 1);
        EXPECT_EQ(calls.back().body, body);
        auto now = diagnosticRecords();
        ASSERT_EQ(now.size(), records + 1);
        // The item was offered before libvips was needed, so the record still lists its type.
        EXPECT_THAT(now.back(), HasSubstr(" items=1 types=[\"public.png,public.file-url\"] "));
        EXPECT_THAT(now.back(), HasSubstr("s: " + body));
        EXPECT_FALSE(std::filesystem::exists(root() / "instagram"));
        EXPECT_TRUE(stagingIsGone());
    }
}

// One environment fault for EnvironmentFaultsEndInAnOutcomeAndKeepEarlierFiles and the outcome it
// should give.
struct FaultCase {
    const char* what;
    // Sets up the fault; the mounts it returns last as long as the share.
    std::function<std::vector<test::ScopedMount>(Share&)> fault;
    // Appended after the photo, as with "-" for a case that also pipes bytes.
    std::vector<std::string> extraArguments;
    // Empty means the child gets no pipe for standard input.
    std::string standardInput;
    int status;
    // Used as a regular expression, matched against the whole last line of standard output. A part
    // like [-0-9A-F]{36} can therefore match a staging folder's generated name.
    std::string body;
    // Whether the share appends a record. False where the log's folder cannot be created.
    bool recorded;
    // Searched for as a substring of standard error. An empty string matches any output.
    std::string standardError;
    // The folders whose photo the case writes anew; every other folder keeps the file it had.
    std::vector<std::string> written;
};

// Which file a path names, so that a photo renamed into place tells itself from the one before.
std::optional<ino_t> inodeOf(const Path& file) {
    // stat follows symbolic links and gives nullopt when the path is missing. A photo renamed into
    // place carries a new inode, so an unchanged inode means the file was not touched.
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0)
        return std::nullopt;
    return status.st_ino;
}

// Each case breaks one part of the environment. The share must end in a clear outcome, remove its
// staging, and leave earlier outputs whole or replace them with a whole new export only.
TEST_F(Share, EnvironmentFaultsEndInAnOutcomeAndKeepEarlierFiles) {
    test::PrivateSessionBus bus;
    bus.startNotificationServer();
    m_environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    test::writeImage(home() / "a.png", 300, 200);
    test::writeImage(home() / "piped.png", 30, 20);
    // A first clean share leaves a.jpg in the three default folders. The cases are judged against
    // these files.
    ASSERT_EQ(run({(home() / "a.png").string()}).status, 0);
    const auto earlier = contentsOf(root());

    const Path missing = home() / "missing";
    // The cases run in order on shared files. The spec list stored by the read-only configuration
    // case stays in .config, so the "no session bus" case after it writes only the small folder.
    const FaultCase cases[] = {
        {"TMPDIR names no folder",
         [&](Share& share) {
             share.m_environment["TMPDIR"] = missing.string();
             return std::vector<test::ScopedMount>{};
         },
         {},
         "",
         1,
         "Plenwick failed: the temporary folder " + missing.string() +
             ": No such file or directory",
         true,
         "",
         {}},
        {"TMPDIR cannot be written",
         [&](Share& share) {
             std::vector<test::ScopedMount> mounts;
             mounts.push_back(test::ScopedMount::readOnly(share.temporary()));
             return mounts;
         },
         {},
         "",
         1,
         "Plenwick failed: cannot create " + temporary().string() +
             "/plenwick-[-0-9A-F]{36}: Read-only file system",
         true,
         "",
         {}},
        {"TMPDIR is full: local files are referred to, piped bytes have no room",
         [&](Share& share) {
             std::vector<test::ScopedMount> mounts;
             // A 64 KiB tmpfs, filled at once by test::fill, leaves no room for staging.
             mounts.push_back(test::ScopedMount::tmpfs(share.temporary(), 64 * 1024));
             test::fill(share.temporary());
             return mounts;
         },
         {"-"},
         test::readFile(home() / "piped.png"),
         1,
         "Exported 1 photo to Socials, 1 items skipped",
         true,
         "standard input could not be kept: No space left on device",
         {"instagram", "threads", "facebook"}},
        {"the Pictures folder is a file",
         [&](Share& share) {
             std::filesystem::create_directories(share.home() / "elsewhere");
             std::ofstream(share.home() / "elsewhere/Pictures") << "not a folder";
             std::filesystem::create_directories(share.home() / ".config");
             std::ofstream(share.home() / ".config/user-dirs.dirs")
                 << "XDG_PICTURES_DIR=\"$HOME/elsewhere/Pictures\"\n";
             return std::vector<test::ScopedMount>{};
         },
         {},
         "",
         1,
         "Plenwick failed on a.png: Not a directory",
         false,
         "",
         {}},
        {"HOME is not set: the user-dirs file still names the Pictures folder",
         [&](Share& share) {
             share.m_environment["HOME"] = std::nullopt;
             std::filesystem::create_directories(share.home() / ".config");
             std::ofstream(share.home() / ".config/user-dirs.dirs")
                 << "XDG_PICTURES_DIR=\"" << (share.home() / "Pictures").string() << "\"\n";
             return std::vector<test::ScopedMount>{};
         },
         {},
         "",
         0,
         "Exported 1 photo to Socials",
         true,
         "",
         {"instagram", "threads", "facebook"}},
        {"the configuration folder is read-only: the stored list still applies",
         [&](Share& share) {
             share.storeSpecList(
                 R"([{"id":"small","folder":"small","rule":{"width":{"_0":60}},"quality":0.8}])");
             std::vector<test::ScopedMount> mounts;
             mounts.push_back(test::ScopedMount::readOnly(share.home() / ".config"));
             return mounts;
         },
         {},
         "",
         0,
         "Exported 1 photo to Socials",
         true,
         "cannot open preferences",
         {"small"}},
        {"no session bus",
         [&](Share& share) {
             share.m_environment["DBUS_SESSION_BUS_ADDRESS"] = std::nullopt;
             return std::vector<test::ScopedMount>{};
         },
         {},
         "",
         0,
         "Exported 1 photo to Socials",
         true,
         "notification failed: ",
         {"small"}},
    };
    // Snapshot of the fixture's environment, restored before each case so faults do not add up.
    const auto environment = m_environment;
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.what);
        m_environment = environment;
        // Removed so that one case's user-dirs file does not redirect Pictures for the next case.
        std::filesystem::remove(home() / ".config/user-dirs.dirs");
        size_t records = diagnosticRecords().size();
        size_t notifications = bus.notifyCalls().size();
        // Includes small, so the check also covers the folder only the stored spec list writes.
        const char* folders[] = {"instagram", "threads", "facebook", "small"};
        std::map<std::string, std::optional<ino_t>> before;
        for (const char* folder : folders)
            before[folder] = inodeOf(root() / folder / "a.jpg");
        test::ChildProcess::Exit exit;
        {
            auto mounts = c.fault(*this);
            std::vector<std::string> arguments{(home() / "a.png").string()};
            arguments.insert(arguments.end(), c.extraArguments.begin(), c.extraArguments.end());
            auto options = share(arguments);
            // A pipe only for cases that hand bytes over. The others get no standard input.
            options.pipeStandardInput = !c.standardInput.empty();
            test::ChildProcess process(options);
            if (options.pipeStandardInput)
                process.writeStandardInput(c.standardInput);
            exit = process.wait();
            // Whatever the fault, the share leaves no staging folder behind.
            for (const std::string& name : test::namesIn(temporary()))
                EXPECT_EQ(name, "filler");
        }

        EXPECT_EQ(exit.status, c.status) << exit.standardError;
        ASSERT_FALSE(lines(exit.standardOutput).empty()) << exit.standardError;
        EXPECT_TRUE(std::regex_match(lines(exit.standardOutput).back(), std::regex(c.body)))
            << lines(exit.standardOutput).back();
        EXPECT_THAT(exit.standardError, HasSubstr(c.standardError));
        auto now = diagnosticRecords();
        ASSERT_EQ(now.size(), records + (c.recorded ? 1 : 0));
        if (c.recorded) {
            EXPECT_TRUE(std::regex_search(now.back(), std::regex("s: " + c.body + "$")))
                << now.back();
        }
        // The notification is checked only for failing shares that took the photo alone. The piped
        // case's status 1 comes from a skip.
        if (c.status == 1 && c.extraArguments.empty()) {
            auto calls = bus.notifyCalls();
            ASSERT_EQ(calls.size(), notifications + 1);
            EXPECT_TRUE(std::regex_match(calls.back().body, std::regex(c.body)));
        }
        for (const char* folder : folders) {
            auto now = inodeOf(root() / folder / "a.jpg");
            // A folder counts as written anew only when a.jpg exists and its inode changed. A
            // missing file, or one left untouched, counts as not written.
            bool anew = now && now != before[folder];
            // Each folder must be written exactly when the case lists it.
            EXPECT_EQ(anew, std::ranges::count(c.written, folder) == 1) << folder;
        }
        // Earlier outputs are never replaced by anything but a whole new export.
        for (const auto& [file, bytes] : earlier)
            if (file != ".plenwick.log") {
                SCOPED_TRACE(file);
                // Even where a case failed partway, every earlier output must still decode whole.
                EXPECT_TRUE(isWholeJpeg(root() / file));
            }
    }
}

// A full output disk must not leave a half-written JPEG or a partial record. The log and earlier
// outputs must stay exactly as they were.
TEST_F(Share, AFullOutputDiskKeepsEarlierFilesAndEveryRecordWhole) {
    std::filesystem::create_directories(home() / "Pictures");
    // A 4 MiB tmpfs over Pictures, which the test can fill.
    auto disk = test::ScopedMount::tmpfs(home() / "Pictures", 4 << 20);
    test::writeImage(home() / "a.png", 1200, 900);
    test::writeImage(home() / "b.png", 1200, 900);
    ASSERT_EQ(run({(home() / "a.png").string()}).status, 0);
    // The earlier records end ten bytes short of a page, so that the next one only partly fits.
    std::string log = test::readFile(root() / ".plenwick.log");
    // Pads the log to 8182 bytes: its size, plus 8192 − 10 − size − 1 'x' characters, plus the
    // newline. It then ends ten bytes before the second 4096-byte page, so a new record could only
    // partly fit.
    log += std::string(2 * 4096 - 10 - log.size() - 1, 'x') + "\n";
    std::ofstream(root() / ".plenwick.log", std::ios::binary) << log;
    // Takes the rest of the disk, so the next encode and the next record both run out of room.
    test::fill(home() / "Pictures");
    const auto earlier = contentsOf(root());

    auto exit = run({(home() / "a.png").string(), (home() / "b.png").string()});

    EXPECT_EQ(exit.status, 1);
    // The first photo's encode fails for lack of space, and the share reports it on that file.
    EXPECT_EQ(lines(exit.standardOutput).back(), "Plenwick failed on a.png: could not encode JPEG");
    // The record that cannot be written is reported on standard error, not as a partial line in
    // the log.
    EXPECT_THAT(exit.standardError,
                HasSubstr("diagnostic record not written: No space left on device"));
    // Nothing half-written anywhere: the JPEGs and the log are as they were.
    EXPECT_EQ(contentsOf(root()), earlier);
    EXPECT_TRUE(stagingIsGone());
}

// Another holder of an exclusive flock on the log makes the share wait before appending. Its
// record then lands after the other share's record.
TEST_F(Share, ARecordWaitsWhileAnotherShareHoldsTheLog) {
    test::writeImage(home() / "a.png", 50, 40);
    ASSERT_EQ(run({(home() / "a.png").string()}).status, 0);
    const std::string before = test::readFile(root() / ".plenwick.log");
    // What another share does around its own record: the lock, the write, and a possible cut.
    int other = ::open((root() / ".plenwick.log").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);

    test::ChildProcess process(share({(home() / "a.png").string()}));
    // The summary line is printed before the record is written, so from here the share is waiting
    // on the lock.
    ASSERT_TRUE(process.waitForStandardError("share finished in ", 60s));
    std::this_thread::sleep_for(500ms);
    // Half a second later the log is unchanged: the share did not write around the lock.
    EXPECT_EQ(test::readFile(root() / ".plenwick.log"), before);
    const std::string otherRecord = "the record of another share\n";
    ASSERT_EQ(::write(other, otherRecord.data(), otherRecord.size()),
              static_cast<ssize_t>(otherRecord.size()));
    ::close(other);
    auto exit = process.wait();

    EXPECT_EQ(exit.status, 0) << exit.standardError;
    auto records = diagnosticRecords();
    // The first run's record, the other share's record, then the waiting share's record.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1], "the record of another share");
    EXPECT_THAT(records[2], HasSubstr("s: Exported 1 photo to Socials"));
}

// At most one feed fetch per day, whether or not the configuration folder can be written.
TEST_F(Share, ADayMeansOneFeedFetchAlsoWithAReadOnlyConfigurationFolder) {
    test::LocalHttpServer feed;
    feed.respond("/appcast.xml",
                 {200, R"(<rss><channel><item><enclosure sparkle:version="1"/></item>)"
                       R"(</channel></rss>)"});
    m_environment["PLENWICK_FEED_URL"] = feed.url("/appcast.xml");
    test::writeImage(home() / "a.png", 50, 40);

    for (bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "read-only configuration" : "writable configuration");
        // Removing both folders forgets any record of an earlier check, so each pass starts with a
        // fresh day.
        std::filesystem::remove_all(home() / ".config");
        std::filesystem::remove_all(home() / ".cache");
        std::filesystem::create_directories(home() / ".config");
        // Kept in an optional so the mount lasts for both runs of the read-only pass and ends with
        // the pass.
        std::optional<test::ScopedMount> mount;
        if (readOnly)
            mount.emplace(test::ScopedMount::readOnly(home() / ".config"));
        const int before = feed.requests();

        for (int i = 0; i < 2; ++i) {
            auto exit = run({(home() / "a.png").string()});
            EXPECT_EQ(exit.status, 0) << exit.standardError;
        }

        // Two shares, one fetch: the second finds that the day's check was already made.
        EXPECT_EQ(feed.requests() - before, 1);
        // A writable configuration keeps the check where it always was.
        EXPECT_EQ(std::filesystem::exists(home() / ".cache/plenwick"), readOnly);
    }
}

// The folder below the temporary folder that is not among `before` and holds `file`, once it
// is there; empty when none came.
Path newFolderHolding(const Path& temporary, const std::vector<std::string>& before,
                      const std::string& file) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        for (const std::string& name : test::namesIn(temporary))
            if (std::find(before.begin(), before.end(), name) == before.end() &&
                std::filesystem::exists(temporary / name / file))
                return temporary / name;
        std::this_thread::sleep_for(20ms);
    }
    return {};
}

// A new share removes only what killed shares left: their staging folders and their dead JPEG
// temporaries. Look-alike names, linked folders, mounted folders, fresh folders, a live share's
// folder and temporaries still locked are all kept, down to each file.
TEST_F(Share, WhatKilledSharesLeftIsRemovedAndNothingElse) {
    // A share killed while exporting leaves its staging folder, its exports so far and maybe a
    // JPEG temporary being written.
    auto arguments = photos(home() / "photos", 24, 3000, 2000);
    {
        // 24 large photos keep the export busy, so SIGKILL lands after the first output and before
        // the last.
        test::ChildProcess process(share(arguments));
        ASSERT_TRUE(process.waitForStandardError("plenwick[export] wrote ", 60s));
        process.signal(SIGKILL);
        // ChildProcess reports a death by signal as 128 plus the signal number.
        EXPECT_EQ(process.wait().status, 128 + SIGKILL);
    }
    // The killed share could not clean up, so its single staging folder is still there.
    ASSERT_EQ(test::namesIn(temporary()).size(), 1u);
    const Path exporting = temporary() / test::namesIn(temporary())[0];
    std::map<std::string, std::vector<std::string>> temporariesLeft;
    // Dot-named files in the spec folders are the killed share's partly written JPEGs, which the
    // next share is expected to remove.
    for (const char* spec : {"instagram", "threads", "facebook"})
        for (const std::string& name : test::namesIn(root() / spec))
            if (name.starts_with("."))
                temporariesLeft[spec].push_back(name);

    // One killed while reading standard input leaves the folder that holds those bytes; one
    // still reading holds its folder.
    const auto reading = readingStandardInput();
    Path read;
    {
        // A share killed while reading standard input. Its folder holds the input file, which
        // later acts as the mark of a real share folder.
        test::ChildProcess process(reading);
        process.writeStandardInput("\x89PNG\r\n");
        read = newFolderHolding(temporary(), test::namesIn(temporary()), "input");
        ASSERT_FALSE(read.empty());
        process.signal(SIGKILL);
        EXPECT_EQ(process.wait().status, 128 + SIGKILL);
    }
    // A share still reading keeps its folder. It stays alive until the test ends, through the run
    // below.
    test::ChildProcess live(reading);
    live.writeStandardInput("\x89PNG\r\n");
    const Path held = newFolderHolding(temporary(), test::namesIn(temporary()), "input");
    ASSERT_FALSE(held.empty());

    // Beside them, what users, builds and tools keep under names like those of a share, each
    // with files in it. A copy of the killed share's folder carries the same mark inside, so
    // that only its name tells it from the real one.
    auto userFiles = [](const Path& folder) {
        // Content a user might keep, with no share's mark inside.
        std::filesystem::create_directories(folder / "checkout/src");
        std::ofstream(folder / "checkout/src/main.cpp") << "int main() {}\n";
        std::ofstream(folder / "notes.txt") << "two minutes of notes\n";
    };
    // Copies the killed share's folder, mark and all, so only the name or the place can tell the
    // copy from a real leftover.
    auto markedCopy = [&read](const Path& folder) {
        std::filesystem::copy(read, folder, std::filesystem::copy_options::recursive);
    };
    const std::string uuid = "4E1F0C2A-93B7-4D5E-A8C6-0123456789AB";
    std::string lowercase = uuid;
    // The same identifier in lower case: the name differs only in letter case.
    std::transform(lowercase.begin(), lowercase.end(), lowercase.begin(), ::tolower);
    const struct {
        std::string name;
        std::function<void(const Path&)> make;
    } lookAlikes[] = {
        {"plenwick-review", userFiles},       {"plenwick-build", userFiles},
        {"plenwick-fuzz-Ab12Cd", userFiles},  {"plenwick-" + uuid, userFiles},
        {"plenwick-stdin-backup", userFiles}, {"plenwick-" + lowercase, markedCopy},
        {"plenwick-stdin-AbC12", markedCopy}, {"plenwick-" + uuid + ".old", markedCopy},
    };
    for (const auto& lookAlike : lookAlikes) {
        lookAlike.make(temporary() / lookAlike.name);
        // Made old so that age alone cannot be what spares them.
        test::makeOld(temporary() / lookAlike.name);
    }
    // A link named like a share's folder, to a copy of one; a share's folder on a file system
    // of its own; and a copy made a moment ago.
    markedCopy(home() / "elsewhere");
    test::makeOld(home() / "elsewhere");
    const std::string linked = "plenwick-6A1F0C2A-93B7-4D5E-98C6-0123456789AB";
    // A symbolic link named like a share folder. The target holds a marked copy, and the target
    // must survive too.
    std::filesystem::create_directory_symlink(home() / "elsewhere", temporary() / linked);
    test::makeOld(temporary() / linked);
    const std::string mounted = "plenwick-7A1F0C2A-93B7-4D5E-B8C6-0123456789AB";
    std::filesystem::create_directory(temporary() / mounted);
    // A share-like folder with a file system of its own. Its copied mark must be kept.
    auto disk = test::ScopedMount::tmpfs(temporary() / mounted, 1 << 20);
    for (const auto& entry : std::filesystem::directory_iterator(read))
        std::filesystem::copy(entry.path(), temporary() / mounted / entry.path().filename());
    test::makeOld(temporary() / mounted);
    // Not made old, so it is kept as fresh even though it is marked.
    markedCopy(temporary() / "plenwick-stdin-Just12");
    test::makeOld(read);
    test::makeOld(exporting);
    // The live share's folder is old as well, so it must be kept because it is in use.
    test::makeOld(held);

    // In a spec folder: names near those of a JPEG temporary, one with the exact form that
    // died and one being written, an own export, all older than a minute.
    const Path spec = root() / "instagram";
    std::filesystem::create_directories(spec);
    test::writeImage(spec / "mine.jpg", 60, 40);
    // Each name differs from .dead.jpg.plenwick-AbC123 in one way: a shorter or longer suffix, no
    // leading dot, another extension, a hyphen in the suffix, or no .jpg. Only the exact form is
    // removed.
    for (const char* name : {".photo0.jpg.plenwick-AbC12", ".photo0.jpg.plenwick-AbC1234",
                             "photo0.jpg.plenwick-AbC123", ".photo0.png.plenwick-AbC123",
                             ".photo0.jpg.plenwick-AbC-12", ".notes.plenwick-backup",
                             ".dead.jpg.plenwick-AbC123", ".written.jpg.plenwick-XyZ789"})
        std::ofstream(spec / name) << "some bytes";
    std::filesystem::create_symlink(spec / "mine.jpg", spec / ".link.jpg.plenwick-Lnk123");
    // A lock held on this temporary makes it look like one a running share is writing.
    int writing = ::open((spec / ".written.jpg.plenwick-XyZ789").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(writing, LOCK_EX), 0);
    std::map<std::string, std::map<std::string, std::string>> exports;
    for (const char* folder : {"instagram", "threads", "facebook"})
        for (const std::string& name : test::namesIn(root() / folder)) {
            // Every file in the spec folders is made old, so the check cannot rely on age to spare
            // real exports.
            test::makeOld(root() / folder / name);
            if (!name.starts_with(".") && name.ends_with(".jpg"))
                exports[folder][name] = test::readFile(root() / folder / name);
        }
    // The killed share must have written at least one export, or the byte comparison below would
    // check nothing.
    ASSERT_GE(exports.size(), 1u);
    const auto homeBefore = contentsOf(home() / "elsewhere");
    auto temporaryBefore = contentsOf(temporary());
    // Files of the two folders expected to go are dropped from the snapshot, so the rest must
    // match exactly.
    std::erase_if(temporaryBefore, [&](const auto& file) {
        return file.first.starts_with(read.filename().string() + "/") ||
               file.first.starts_with(exporting.filename().string() + "/");
    });
    auto specBefore = test::namesIn(spec);

    test::writeImage(home() / "fresh.png", 60, 40);
    auto exit = run({(home() / "fresh.png").string()});
    ::close(writing);

    EXPECT_EQ(exit.status, 0) << exit.standardError;
    // The two folders killed shares left went; everything else is as it was, file by file.
    EXPECT_FALSE(std::filesystem::exists(read));
    EXPECT_FALSE(std::filesystem::exists(exporting));
    // Everything left in TMPDIR, including the look-alikes, the mounted copy and the live folder's
    // input, matches the snapshot file by file.
    EXPECT_EQ(contentsOf(temporary()), temporaryBefore);
    for (const auto& lookAlike : lookAlikes)
        EXPECT_TRUE(std::filesystem::is_directory(temporary() / lookAlike.name)) << lookAlike.name;
    EXPECT_TRUE(std::filesystem::is_symlink(temporary() / linked));
    EXPECT_EQ(contentsOf(home() / "elsewhere"), homeBefore);
    EXPECT_TRUE(std::filesystem::exists(held / "input"));
    // In the spec folders, the dead temporary and those the killed share left went.
    std::erase(specBefore, ".dead.jpg.plenwick-AbC123");
    for (const std::string& name : temporariesLeft["instagram"])
        std::erase(specBefore, name);
    // The new share adds its own export, and namesIn's order is matched after sorting.
    specBefore.push_back("fresh.jpg");
    std::sort(specBefore.begin(), specBefore.end());
    EXPECT_EQ(test::namesIn(spec), specBefore);
    for (const auto& [folder, names] : temporariesLeft)
        for (const std::string& name : names)
            EXPECT_FALSE(std::filesystem::exists(root() / folder / name)) << folder << "/" << name;
    for (const auto& [folder, files] : exports)
        for (const auto& [name, bytes] : files) {
            SCOPED_TRACE(folder + "/" + name);
            // Completed exports of the killed share stay byte for byte and still decode whole.
            EXPECT_EQ(test::readFile(root() / folder / name), bytes);
            EXPECT_TRUE(isWholeJpeg(root() / folder / name));
        }
}

// Under a German locale, durations in records and log lines still use a decimal point, in the
// terminal and in the window alike.
TEST_F(Share, RecordsAndLogLinesReadTheSameInAGermanLocale) {
    // Checks that the machine has the German locale at all. Without it the case would prove
    // nothing.
    locale_t german = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
    ASSERT_TRUE(german) << "the de_DE.UTF-8 locale is not generated (./make.sh test sets it up)";
    freelocale(german);
    test::writeImage(home() / "a.png", 50, 40);
    m_environment["LC_ALL"] = "de_DE.UTF-8";
    const std::regex seconds(R"(share finished in \d+\.\d\ds: Exported 1 photo to Socials)");
    // The run-end log line counts three files for one photo and three default specs.
    const std::regex runEnd(R"(run end: 3 files, 0 failures, 0 skipped, \d+\.\d\ds)");

    for (bool window : {false, true}) {
        SCOPED_TRACE(window ? "window" : "terminal");
        // Both arms run in the user's locale, as the program sets it from the environment.
        m_environment["DISPLAY"] = window ? std::optional<std::string>(":99") : std::nullopt;
        m_environment["QT_QPA_PLATFORM"] =
            window ? std::optional<std::string>("offscreen") : std::nullopt;

        auto exit = run({(home() / "a.png").string()});

        EXPECT_EQ(exit.status, 0) << exit.standardError;
        EXPECT_TRUE(std::regex_search(exit.standardError, seconds)) << exit.standardError;
        EXPECT_TRUE(std::regex_search(exit.standardError, runEnd)) << exit.standardError;
        EXPECT_TRUE(std::regex_search(diagnosticRecords().back(), seconds))
            << diagnosticRecords().back();
    }
}

// The log lines of a share, in the order of their text: the export's workers write theirs in no
// fixed order. The durations are not compared, nor the feed check, which only the day's first
// share makes.
std::vector<std::string> logLines(const std::string& standardError) {
    const std::regex seconds(R"(\d+\.\d\ds)");
    std::vector<std::string> logged;
    for (const std::string& line : lines(standardError))
        if (line.starts_with("plenwick[") && !line.starts_with("plenwick[update]"))
            logged.push_back(std::regex_replace(line, seconds, "#s"));
    std::sort(logged.begin(), logged.end());
    return logged;
}

// LC_ALL sets the language of the notification body. Standard output, records and log lines stay
// in English in every locale.
TEST_F(Share, TheNotificationSpeaksTheDesktopsLanguageWhatScriptsReadStaysEnglish) {
    test::PrivateSessionBus bus;
    bus.startNotificationServer();
    m_environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    // Unset so that LC_ALL alone chooses the language.
    m_environment["LANGUAGE"] = std::nullopt;
    // One photo for the terminal run and three for the window run, so both the singular and plural
    // forms are checked.
    const std::vector<std::string> one = photos(home() / "one", 1, 60, 40);
    const std::vector<std::string> three = photos(home() / "three", 3, 60, 40);
    const struct {
        const char* locale;
        const char* one;
        const char* three;
    } cases[] = {
        {"C.UTF-8", "Exported 1 photo to Socials", "Exported 3 photos to Socials"},
        {"de_DE.UTF-8", "1 Foto nach Socials exportiert", "3 Fotos nach Socials exportiert"},
        {"fr_FR.UTF-8", "1 photo exportée dans Socials", "3 photos exportées dans Socials"},
        {"es_ES.UTF-8", "1 foto exportada a Socials", "3 fotos exportadas a Socials"},
    };
    std::vector<std::string> englishLog;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        m_environment["LC_ALL"] = c.locale;
        // One photo in the terminal, three with the window: both notify in the language.
        m_environment["DISPLAY"] = std::nullopt;
        m_environment["QT_QPA_PLATFORM"] = std::nullopt;
        auto alone = run(one);
        m_environment["DISPLAY"] = ":99";
        m_environment["QT_QPA_PLATFORM"] = "offscreen";
        auto several = run(three);

        auto calls = bus.notifyCalls();
        ASSERT_GE(calls.size(), 2u);
        // The next-to-last call is the terminal run's one-photo notification; the last is the
        // window run's.
        EXPECT_EQ(calls[calls.size() - 2].body, c.one);
        EXPECT_EQ(calls.back().body, c.three);
        EXPECT_EQ(calls.back().summary, "Plenwick");

        EXPECT_EQ(lines(alone.standardOutput).back(), "Exported 1 photo to Socials");
        EXPECT_EQ(lines(several.standardOutput).back(), "Exported 3 photos to Socials");
        auto records = diagnosticRecords();
        ASSERT_GE(records.size(), 2u);
        EXPECT_THAT(records[records.size() - 2],
                    testing::EndsWith("s: Exported 1 photo to Socials"));
        EXPECT_THAT(records.back(), testing::EndsWith("s: Exported 3 photos to Socials"));
        std::vector<std::string> logged = logLines(alone.standardError);
        ASSERT_FALSE(logged.empty()) << alone.standardError;
        // The C.UTF-8 case runs first and sets the English reference that the other locales must
        // match.
        if (englishLog.empty())
            englishLog = logged;
        EXPECT_EQ(logged, englishLog);
    }
}

// Two shares started together on the same 50 photos both finish. Each folder ends with exactly 50
// JPEGs, each of them whole.
TEST_F(Share, TwoSharesOfTheSamePhotosAtOnceBothFinishWhole) {
    auto arguments = photos(home() / "photos", 50, 1600, 1200);

    test::ChildProcess first(share(arguments));
    test::ChildProcess second(share(arguments));
    // Both children run at once. Waiting for the first does not hold back the second.
    auto firstExit = first.wait();
    auto secondExit = second.wait();

    EXPECT_EQ(firstExit.status, 0) << firstExit.standardError;
    EXPECT_EQ(secondExit.status, 0) << secondExit.standardError;
    auto records = diagnosticRecords();
    // Two records, one per share, neither cut into the other.
    ASSERT_EQ(records.size(), 2u);
    for (const std::string& record : records)
        EXPECT_THAT(record, HasSubstr("s: Exported 50 photos to Socials"));
    for (const char* folder : {"instagram", "threads", "facebook"}) {
        auto names = test::namesIn(root() / folder);
        EXPECT_EQ(names.size(), 50u) << folder;
        for (const std::string& name : names)
            EXPECT_TRUE(isWholeJpeg(root() / folder / name)) << folder << "/" << name;
    }
    EXPECT_TRUE(stagingIsGone());
}

// A 1 MiB TMPDIR and 40 photos well over 2 MiB in total. The share must not copy local photos into
// staging all at once.
TEST_F(Share, ManyPhotosFitATemporaryFolderFarSmallerThanThey) {
    std::filesystem::create_directories(temporary());
    auto small = test::ScopedMount::tmpfs(temporary(), 1 << 20);
    auto arguments = photos(home() / "photos", 40, 2400, 1800);
    // Asserts the sizes really exceed the folder, so the case cannot pass just because the photos
    // are small.
    ASSERT_GT(40 * std::filesystem::file_size(arguments[0]), uintmax_t{2 << 20});

    auto exit = run(arguments);

    EXPECT_EQ(exit.status, 0) << exit.standardError;
    EXPECT_EQ(lines(exit.standardOutput).back(), "Exported 40 photos to Socials");
    for (const char* folder : {"instagram", "threads", "facebook"})
        EXPECT_EQ(test::namesIn(root() / folder).size(), 40u) << folder;
    EXPECT_TRUE(stagingIsGone());
}

// One edge of nine million pixels. Memory must grow with the output size and not with the long
// edge, measured as peak resident size against a bound per case.
TEST_F(Share, AnImageWithOneVeryLongEdgeTakesMemoryForItsOutputsNotForThatEdge) {
    // Nine million pixels in one row or one column: 26 MB of pixels in a file of a few dozen kB.
    constexpr int length = 9'000'000;
    // ThreadSanitizer keeps shadow memory beside what the program touches: a row takes 454 MB
    // under it, a column 213 MB. Half as much again leaves each case far below what holding the
    // weights for the whole edge takes, which grows under it too.
#if defined(__SANITIZE_THREAD__)
    constexpr double sanitizerAllowance = 1.5;
#else
    // Multiplies the memory bounds only under ThreadSanitizer, where shadow memory adds to every
    // page touched.
    constexpr double sanitizerAllowance = 1.0;
#endif
    struct Output {
        const char* folder;
        int width;
        int height;
    };
    struct Case {
        const char* what;
        bool column;
        int photos;
        // Empty for the default list. A width rule would keep a column as long as it is, which
        // no JPEG can hold.
        std::string specs;
        // The expected folder and size of each output, checked for every photo of the case.
        std::vector<Output> outputs;
        // When the resampler held weights for every pixel of the long edge: 1.2 GB for a row,
        // 390 MB for a column, 3.6 GB for three rows. What is left is the program itself (50 MB),
        // the held pixels, and libvips decoding a PNG row of 27 MB (130 MB, as `vips avg` takes).
        long peakMegabytes;
    };
    // A row of 9,000,000 × 1 scaled to 1080 or 2048 wide keeps its height of one pixel.
    const std::vector<Output> rowOutputs = {
        {"instagram", 1080, 1}, {"threads", 1080, 1}, {"facebook", 2048, 1}};
    // A column needs long-edge rules: 1 × 9,000,000 becomes 1 × 2048 and 1 × 1080. Three rows at
    // once run three decodes together under a larger bound.
    const Case cases[] = {
        {"a row", false, 1, "", rowOutputs, 400},
        {"a column",
         true,
         1,
         R"([{"id":"large","folder":"large","rule":{"longEdge":{"_0":2048}},"quality":0.85},)"
         R"({"id":"small","folder":"small","rule":{"longEdge":{"_0":1080}},"quality":0.85}])",
         {{"large", 1, 2048}, {"small", 1, 1080}},
         200},
        {"three rows at once", false, 3, "", rowOutputs, 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without a stored list or earlier outputs, so the default list applies
        // unless the case stores one.
        std::filesystem::remove_all(home() / ".config");
        std::filesystem::remove_all(root());
        if (!c.specs.empty())
            storeSpecList(c.specs);
        Path photos = home() / "photos";
        std::filesystem::remove_all(photos);
        std::filesystem::create_directories(photos);
        test::writeImage(photos / "photo0.png", c.column ? 1 : length, c.column ? length : 1);
        std::vector<std::string> arguments = {(photos / "photo0.png").string()};
        // Further photos are copies, not hard links, so each is a file of its own.
        for (int i = 1; i < c.photos; ++i) {
            arguments.push_back((photos / ("photo" + std::to_string(i) + ".png")).string());
            std::filesystem::copy_file(photos / "photo0.png", arguments.back());
        }

        auto exit = run(arguments);

        EXPECT_EQ(exit.status, 0) << exit.standardError;
        // The bound is in megabytes and the peak in kilobytes. For the row, 400 × 1024 = 409,600
        // kB, or 1.5 times that under ThreadSanitizer.
        EXPECT_LT(exit.peakResidentKilobytes, c.peakMegabytes * 1024 * sanitizerAllowance);
        for (const Output& output : c.outputs)
            for (int i = 0; i < c.photos; ++i) {
                const std::string name =
                    std::string(output.folder) + "/photo" + std::to_string(i) + ".jpg";
                SCOPED_TRACE(name);
                vips::VImage jpeg = vips::VImage::new_from_file((root() / name).c_str());
                ASSERT_EQ(jpeg.width(), output.width);
                ASSERT_EQ(jpeg.height(), output.height);
                // The gradient the photo was made with, at the output's pixel centres: red
                // along a row, green down a column, blue half of either.
                const int edge = std::max(output.width, output.height);
                // For an edge of 1080 pixels, pixel i is expected at (i + 0.5) × 255 / 1080. That
                // is the source gradient sampled at the centre of each output pixel.
                vips::VImage ramp =
                    (vips::VImage::xyz(edge, 1).extract_band(0) + 0.5) * (255.0 / edge);
                vips::VImage none = ramp * 0.0;
                // A column's channels are zero red, the ramp in green and half the ramp in blue,
                // rotated to run downward. A row has the ramp in red.
                vips::VImage expected = c.column ? none.bandjoin(ramp).bandjoin(ramp / 2.0).rot90()
                                                 : ramp.bandjoin(none).bandjoin(ramp / 2.0);
                // The mean absolute difference stays under 3 levels of 255, which allows for JPEG
                // loss but catches a wrong resample.
                EXPECT_LT((jpeg.cast(VIPS_FORMAT_FLOAT) - expected).abs().avg(), 3.0);
            }
        EXPECT_TRUE(stagingIsGone());
    }
}

// A stored list with a number beyond double range is treated as undecodable. The default list
// applies, and no folder of the stored spec appears.
TEST_F(Share, AStoredListWithNumbersOutOfRangeCountsAsUndecodable) {
    test::writeImage(home() / "a.png", 300, 200);
    for (const char* list :
         {R"([{"id":"x","folder":"x","rule":{"width":{"_0":100}},"quality":1e400}])",
          R"([{"id":"x","folder":"x","rule":{"width":{"_0":-1e400}},"quality":0.5}])"}) {
        SCOPED_TRACE(list);
        storeSpecList(list);

        auto exit = run({(home() / "a.png").string()});

        EXPECT_EQ(exit.status, 0) << exit.standardError;
        EXPECT_EQ(lines(exit.standardOutput).back(), "Exported 1 photo to Socials");
        for (const char* folder : {"instagram", "threads", "facebook"})
            EXPECT_TRUE(std::filesystem::exists(root() / folder / "a.jpg")) << folder;
        EXPECT_FALSE(std::filesystem::exists(root() / "x"));
        EXPECT_TRUE(stagingIsGone());
    }
}

// What is handed over in the place of a photo, made at `name`; what it needs while the share
// runs (the program writing into a FIFO, a listening socket) lives as long as the result.
using HandOver = std::function<std::shared_ptr<void>(const Path& name)>;

// A FIFO that nothing opens for writing. There is nothing to keep alive, so it returns null.
std::shared_ptr<void> fifo(const Path& name) {
    EXPECT_EQ(::mkfifo(name.c_str(), 0600), 0);
    return nullptr;
}

// The returned FifoWriter keeps writing `bytes` into the FIFO for as long as the result is held,
// then ends as `end` says.
std::shared_ptr<void> fifoWrittenWith(const Path& name, std::string bytes,
                                      test::FifoWriter::End end) {
    fifo(name);
    return std::make_shared<test::FifoWriter>(name, std::move(bytes), end);
}

// A UNIX socket bound at the path and listening, so the path is a live socket file. The descriptor
// stays open as long as the returned pointer is held.
std::shared_ptr<void> listeningSocket(const Path& name) {
    auto socket =
        std::make_shared<FileDescriptor>(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most sizeof sun_path − 1 bytes, so the zeroed address keeps a terminating NUL.
    name.string().copy(address.sun_path, sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(socket->get(), reinterpret_cast<const sockaddr*>(&address), sizeof address),
              0);
    EXPECT_EQ(::listen(socket->get(), 1), 0);
    return socket;
}

// One kind of non-file handed over in place of a photo, with the exit status and note it should
// give.
struct HandOverCase {
    const char* what;
    HandOver make;
    int status;
    // The note of the item in the record; "$P" stands for its path.
    std::optional<std::string> note;
};

// Pipes, devices and sockets handed over as photos end quickly with a note, while the photos on
// either side are still exported.
TEST_F(Share, WhatIsNoPhotoFileEndsAtOnceInItsNoteAndTheOthersAreExported) {
    // A temporary folder far smaller than the disk: a device read without end fills this one.
    auto small = test::ScopedMount::tmpfs(temporary(), 16 << 20);
    test::writeImage(home() / "a.png", 300, 200);
    test::writeImage(home() / "b.png", 200, 300);
    const std::string photo = test::readFile(home() / "a.png");
    const HandOverCase cases[] = {
        {"a FIFO nothing writes to", fifo, 1,
         "copy of file-url $P failed: a pipe that nothing writes to"},
        {"a FIFO a script writes a photo into",
         [&](const Path& name) {
             return fifoWrittenWith(name, photo, test::FifoWriter::End::close);
         },
         0, std::nullopt},
        {"a FIFO named like a photo that carries text",
         [](const Path& name) {
             return fifoWrittenWith(name, "just words\n", test::FifoWriter::End::close);
         },
         1, "file-url photo.jpg is not an image"},
        {"a symbolic link to /dev/zero",
         [](const Path& name) {
             std::filesystem::create_symlink("/dev/zero", name);
             return nullptr;
         },
         1, "copy of file-url $P failed: a character device, not a file"},
        {"a socket", listeningSocket, 1, "copy of file-url $P failed: a socket, not a file"},
    };
    for (const HandOverCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(root());
        Path handed = home() / "photos" / "photo.jpg";
        std::filesystem::remove_all(handed.parent_path());
        std::filesystem::create_directories(handed.parent_path());
        // Kept until the end of the iteration, so the writer or socket lasts through the share.
        auto keep = c.make(handed);

        test::ChildProcess process(
            share({(home() / "a.png").string(), handed.string(), (home() / "b.png").string()}));
        // Waits at most 30 seconds, so a share that blocks on the handed item fails here instead
        // of hanging.
        auto exit = process.waitFor(30s);

        ASSERT_TRUE(exit) << "the share still runs after 30 seconds";
        EXPECT_EQ(exit->status, c.status) << exit->standardError;
        for (const char* name : {"a.jpg", "b.jpg"})
            EXPECT_TRUE(isWholeJpeg(root() / "instagram" / name)) << name;
        // photo.jpg appears only when the handed item was exported.
        EXPECT_EQ(std::filesystem::exists(root() / "instagram/photo.jpg"), !c.note);
        auto records = diagnosticRecords();
        ASSERT_EQ(records.size(), 1u);
        if (c.note) {
            std::string note = *c.note;
            if (size_t at = note.find("$P"); at != std::string::npos)
                note.replace(at, 2, handed.string());
            // The handed item is item 1, between a.png and b.png. The test's path stands in for
            // $P.
            EXPECT_THAT(records[0], HasSubstr("notes=[\"item 1: " + note + "\"]"));
        } else {
            EXPECT_THAT(records[0], HasSubstr("notes=[]"));
        }
        EXPECT_TRUE(stagingIsGone());
    }
}

// A /dev/fd path from a process substitution has a name that says nothing of its content. The
// share has to copy the bytes and judge them.
TEST_F(Share, APipeOfAProcessSubstitutionIsJudgedByItsBytesAndExported) {
    test::writeImage(home() / "a.png", 300, 200);
    // The shell hands the share /dev/fd/N, the read end of a pipe from `cat`, with no name
    // that says what it holds.
    test::ChildProcess process({{"/bin/bash", "-c", "exec \"$0\" <(cat \"$1\")",
                                 PLENWICK_SHARE_PROGRAM, (home() / "a.png").string()},
                                m_environment});
    auto exit = process.waitFor(30s);

    ASSERT_TRUE(exit) << "the share still runs after 30 seconds";
    EXPECT_EQ(exit->status, 0) << exit->standardError;
    // The output's name comes from the /dev/fd path, so the test only checks that exactly one
    // whole JPEG was written.
    auto exported = test::namesIn(root() / "instagram");
    ASSERT_EQ(exported.size(), 1u);
    EXPECT_TRUE(isWholeJpeg(root() / "instagram" / exported[0]));
    EXPECT_THAT(diagnosticRecords().at(0), HasSubstr("notes=[]"));
    EXPECT_TRUE(stagingIsGone());
}

// An endless stream, from a FIFO or on standard input, is cut off once it exceeds
// FileStaging::largestPipedPhoto. The item is skipped with a note and the other photo is exported.
TEST_F(Share, EndlessBytesAreCutOffAtTheSizeOfAPhoto) {
    // Room for the bound and a little more: bytes read on past it would fill the folder.
    auto roomy = test::ScopedMount::tmpfs(temporary(), FileStaging::largestPipedPhoto + (64 << 20));
    test::writeImage(home() / "a.png", 300, 200);
    const std::string head = "\x89PNG\r\n\x1a\n";
    const std::string bound = std::to_string(FileStaging::largestPipedPhoto);
    Path endless = home() / "photo.png";
    for (bool standardInput : {false, true}) {
        SCOPED_TRACE(standardInput ? "standard input" : "a FIFO");
        std::filesystem::remove_all(root());
        std::filesystem::remove(endless);
        // The FIFO starts with `head` and then never ends.
        auto writer = fifoWrittenWith(endless, head, test::FifoWriter::End::endless);
        auto options = share({(home() / "a.png").string(), standardInput ? "-" : endless.string()});
        if (standardInput)
            options.standardInputFile = endless.string();

        test::ChildProcess process(options);
        auto exit = process.waitFor(120s);

        ASSERT_TRUE(exit) << "the share still runs after two minutes";
        EXPECT_EQ(exit->status, 1) << exit->standardError;
        EXPECT_EQ(lines(exit->standardOutput).back(),
                  "Exported 1 photo to Socials, 1 items skipped");
        std::string note =
            standardInput ? "item 1: loadFileRepresentation(public.png) failed: standard input: "
                          : "item 1: copy of file-url " + endless.string() + " failed: ";
        EXPECT_THAT(diagnosticRecords().at(0),
                    HasSubstr(note + "larger than any photo: more than " + bound + " bytes"));
        EXPECT_TRUE(stagingIsGone());
    }
}

// SIGTERM ends a share blocked on a pipe within one second, with status 130, no record and no
// staging left. This holds in the terminal and in the window alike.
TEST_F(Share, ASigtermEndsAShareWaitingOnAPipeWithinASecond) {
    // Room for a little more than the bound, so that a copy that misses the stop still ends.
    auto roomy = test::ScopedMount::tmpfs(temporary(), FileStaging::largestPipedPhoto + (64 << 20));
    test::writeImage(home() / "a.png", 300, 200);
    const struct {
        const char* what;
        bool standardInput;
        test::FifoWriter::End end;
    } cases[] = {
        {"a FIFO whose writer says nothing", false, test::FifoWriter::End::hold},
        {"a FIFO whose writer never ends", false, test::FifoWriter::End::endless},
        {"standard input that never ends", true, test::FifoWriter::End::endless},
    };
    Path pipe = home() / "photo.jpg";
    for (bool window : {false, true}) {
        m_environment["DISPLAY"] = window ? std::optional<std::string>(":99") : std::nullopt;
        m_environment["QT_QPA_PLATFORM"] =
            window ? std::optional<std::string>("offscreen") : std::nullopt;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (window ? ", in the window" : ", in the terminal"));
            std::filesystem::remove(pipe);
            fifo(pipe);
            // After its short head the writer either holds the FIFO open and says nothing, or
            // writes without end.
            test::FifoWriter writer(pipe, "\xFF\xD8\xFF\xE0", c.end);
            auto options =
                share({(home() / "a.png").string(), c.standardInput ? "-" : pipe.string()});
            if (c.standardInput)
                options.standardInputFile = pipe.string();
            test::ChildProcess process(options);
            // The share holds its signals from the start; a FIFO's copy has begun once it is
            // open, standard input is read from the start.
            ASSERT_TRUE(process.waitUntilReceiving(SIGTERM, 30s));
            // Spins until the share has opened the FIFO, so the copy is in progress when the
            // signal arrives.
            while (!writer.opened())
                std::this_thread::sleep_for(1ms);
            // A short pause lets the copy reach its blocking read or its loop of writes.
            std::this_thread::sleep_for(200ms);

            auto sent = std::chrono::steady_clock::now();
            process.signal(SIGTERM);
            auto exit = process.waitFor(10s);
            auto took = std::chrono::steady_clock::now() - sent;

            ASSERT_TRUE(exit) << "the share still runs ten seconds after SIGTERM";
            EXPECT_EQ(exit->status, 130) << exit->standardError;
            // Measured from sending the signal to the child's exit, so the limit covers the
            // share's own reaction to the signal.
            EXPECT_LT(took, 1s);
            // Dismissed while loading, so no record is written.
            EXPECT_FALSE(std::filesystem::exists(root() / ".plenwick.log"));
            EXPECT_TRUE(stagingIsGone());
        }
    }
}

} // namespace
