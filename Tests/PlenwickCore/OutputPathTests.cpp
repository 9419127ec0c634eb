/*
 * Tests that OutputPath builds a JPEG destination under a root from an export spec's folder and
 * the input's name, tells which folders leave that root, and creates a destination's folder.
 * Failures must come back as write errors that carry the file's path and a message that reads in
 * English whatever the C library's locale.
 */
#include "PlenwickCore/OutputPath.hpp"
#include "TestSupport.hpp"

#include <cerrno>
#include <clocale>
#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

using namespace plenwick;

namespace {

// Every case fixes the id, size rule and quality, so only the folder changes the destination.
ExportSpec specWithFolder(std::string folder) {
    return {"id", std::move(folder), SizeRule::width(1080), 0.85};
}

TEST(OutputPath, NamesTheJpegAfterTheInput) {
    struct Case {
        const char* input;
        const char* folder;
        const char* expected;
    };
    // Only the last extension, in any letter case, becomes .jpg; a name without one, or with only
    // a leading dot, keeps it whole; a trailing dot is dropped.
    const Case cases[] = {
        {"IMG_0042.HEIC", "instagram", "/root/instagram/IMG_0042.jpg"},
        {"holiday.final.png", "facebook", "/root/facebook/holiday.final.jpg"},
        {"scan", "threads", "/root/threads/scan.jpg"},
        {"a.png", "x", "/root/x/a.jpg"},
        {"a.heic", "x", "/root/x/a.jpg"},
        {"A.png", "x", "/root/x/A.jpg"},
        {"photo.JPG", "x", "/root/x/photo.jpg"},
        {"photo.jpg", "x", "/root/x/photo.jpg"},
        {".hidden", "x", "/root/x/.hidden.jpg"},
        {"trailing.", "x", "/root/x/trailing.jpg"},
        {"two words.tif", "nested/deeper", "/root/nested/deeper/two words.jpg"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OutputPath::destination("/root", specWithFolder(c.folder), c.input),
                  std::filesystem::path(c.expected))
            << c.input;
}

TEST(OutputPath, FoldersThatLeaveTheRootAreRecognised) {
    struct Case {
        const char* folder;
        bool escapes;
    };
    // Empty, absolute, and any folder whose ".." steps climb back to the root or above it count as
    // leaving; "..x" is an ordinary name.
    const Case cases[] = {
        {"instagram", false}, {"a/b", false}, {"a/./b", false}, {"..x", false},    {"", true},
        {"/abs", true},       {"..", true},   {"../x", true},   {"a/../..", true}, {"a/..", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OutputPath::escapesRoot(c.folder), c.escapes) << c.folder;
}

TEST(OutputPath, EnsureDirectoryCreatesOnceAndReportsTheFile) {
    test::TemporaryFolder folder;
    auto file = folder / "Socials/instagram/a.jpg";
    // The second pass finds the folder already there and must still succeed.
    for (int time = 0; time < 2; ++time) {
        auto ensured = OutputPath::ensureDirectory(file);
        EXPECT_TRUE(ensured) << ensured.error().message;
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder / "Socials/instagram"));

    // A plain file where a folder is needed makes both a direct child and a deeper path fail.
    std::ofstream(folder / "Socials/blocked") << "not a folder";
    for (auto blocked : {folder / "Socials/blocked/a.jpg", folder / "Socials/blocked/x/a.jpg"}) {
        auto ensured = OutputPath::ensureDirectory(blocked);
        ASSERT_FALSE(ensured);
        EXPECT_EQ(ensured.error().kind, ExportError::Kind::write);
        EXPECT_EQ(ensured.error().location, blocked);
        EXPECT_FALSE(ensured.error().message.empty());
    }
}

// The message goes into the record and the log, which read the same in every locale.
TEST(OutputPath, TheFileSystemsWordsAreEnglishInEveryLocale) {
    test::TemporaryFolder folder;
    std::ofstream(folder / "blocked") << "not a folder";
    // The locale is restored straight after the two calls, so an assertion that fails below leaves
    // the process as it was.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    ASSERT_TRUE(std::setlocale(LC_ALL, "de_DE.UTF-8")) << "the de_DE.UTF-8 locale is not generated";
    // Taken while German is set, this shows whether the C library translates its messages at all.
    const std::string german = std::strerror(ENOTDIR);
    // A file in the folder's place, and a folder below that file.
    auto inPlace = OutputPath::ensureDirectory(folder / "blocked/a.jpg");
    auto below = OutputPath::ensureDirectory(folder / "blocked/x/a.jpg");
    std::setlocale(LC_ALL, previous.c_str());

    // Without the C library's German messages the case would prove nothing.
    ASSERT_NE(german, "Not a directory");
    ASSERT_FALSE(inPlace);
    ASSERT_FALSE(below);
    EXPECT_EQ(inPlace.error().message, "Not a directory");
    EXPECT_EQ(below.error().message, "Not a directory");
}

} // namespace
