/*
 * Tests ItemLoader::load by driving scripted ItemProvider fakes and the host's command-line
 * providers against temporary folders, then comparing the staged files, the skip count and the
 * notes exactly. A replaced global operator new can make one delivery thread's next allocation
 * fail, so out-of-memory deliveries can be tested. ScriptedProvider sends every answer through
 * deliver(), which counts open requests across all providers; each case can then check that the
 * loader never has more than one request open at a time. LoaderFolders rebuilds the source,
 * scratch and staging roots for each case and resets those global counters, so it must be made
 * before that case's providers. Further tests cover stop requests, name flattening, folder
 * permissions, standard input through a pipe, and a file the process may not read.
 */
#include "CommandLineItem.hpp"
#include "FifoWriter.hpp"
#include "PlatformServices/FileURL.hpp"
#include "PlatformServices/LogCapture.hpp"
#include "PlenwickCore/ItemLoader.hpp"
#include "ScopedEnvironment.hpp"
#include "TestSupport.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <linux/capability.h>
#include <new>
#include <sstream>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace plenwick;
using namespace std::string_literals;
using namespace std::chrono_literals;

namespace {

// Set on a thread, the next allocation of that thread fails as if memory had run out.
thread_local bool failNextAllocation = false;

} // namespace

// When the thread-local flag is set, it is cleared before throwing, so only one allocation fails
// and the callback's error handling can allocate again. Otherwise memory comes from malloc, with a
// zero size raised to 1 so a request for nothing still gets a distinct pointer.
void* operator new(std::size_t size) {
    if (failNextAllocation) {
        failNextAllocation = false;
        throw std::bad_alloc();
    }
    if (void* memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}
// The nothrow form ignores the flag and returns malloc's result directly, which is null if malloc
// fails.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size ? size : 1);
}
// Out of line: inlined where gtest news a test, GCC 14 pairs this free with that new and warns.
[[gnu::noinline]] void operator delete(void* memory) noexcept {
    // Frees with std::free because every replaced operator new above gets its memory from malloc.
    std::free(memory);
}
// The sized form ignores the size, since free needs none.
[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace {

// Writes in binary mode so embedded NUL and high bytes reach the file unchanged. The stream is a
// temporary, so it is flushed and closed before the function returns. A failed open is not
// reported.
void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The s suffix makes a std::string that keeps the embedded NUL bytes, which a plain literal would
// end at. photo.jpg holds these bytes plus "photo", and a later test compares a staged copy
// against that content.
const std::string jpegBytes = "\xFF\xD8\xFF\xE0\0\x10JFIF\0"s;

// How a scripted provider answers.
enum class Delivery {
    // Answers from a newly started thread right away; this is the default.
    otherThread,
    callingThread, // inside the request, before it returns
    late,          // from another thread, after a while
    twice,         // calls its callback a second time
    dropped,       // lets go of the callback without calling it
    never,         // keeps the callback without calling it, as long as the provider lives
    outOfMemory,   // from another thread, which runs out of memory once the callback runs
};

// One provider's behaviour for one case. Designated initializers in the case tables set only the
// fields a case needs.
struct Script {
    // Returned unchanged as the registered type identifiers. Their order matters: the loader's
    // requests follow it.
    std::vector<std::string> types = {};
    // The suggested name. The cases expect both nullopt and "" to fall back to another name.
    std::optional<std::string> name = std::nullopt;
    // The file URL item; "$F" stands for the folder of source files.
    ItemProvider::Item fileURL = std::monostate{};
    // Reason passed to the file URL callback alongside fileURL. With no reason and no URL, the
    // loader notes "no url".
    std::optional<std::string> fileURLError = std::nullopt;
    // The name of the delivered temporary file; nothing delivers no file.
    std::optional<std::string> temporaryName = "delivered.tmp";
    // Reason passed to the representation callback. The "nil url" cases have neither this nor a
    // file.
    std::optional<std::string> representationError = std::nullopt;
    Delivery delivery = Delivery::otherThread;
};

// Requests of all providers that have started and not yet called back.
std::atomic<int> outstanding{0};
// High-water mark of outstanding. The load test requires it to stay at 1 or below, which means the
// loader asks sequentially.
std::atomic<int> mostOutstanding{0};

// A provider that answers as its script says, recording what it was asked.
class ScriptedProvider final : public ItemProvider {
public:
    ScriptedProvider(Script script, std::filesystem::path sources, std::filesystem::path scratch)
        : m_script(std::move(script)), m_scratch(std::move(scratch)) {
        auto expand = [&](std::string url) {
            if (size_t at = url.find("$F"); at != std::string::npos)
                url.replace(at, 2, sources.string());
            return url;
        };
        if (auto* url = std::get_if<std::string>(&m_script.fileURL))
            *url = expand(*url);
        if (auto* bytes = std::get_if<std::vector<uint8_t>>(&m_script.fileURL)) {
            std::string url = expand(std::string(bytes->begin(), bytes->end()));
            *bytes = std::vector<uint8_t>(url.begin(), url.end());
        }
    }

    // Reports the scripted identifiers in their scripted order.
    std::vector<std::string> registeredTypeIdentifiers() const override { return m_script.types; }
    std::optional<std::string> suggestedName() const override { return m_script.name; }

    // Records the request on the calling thread before delivering, so requests reflects the
    // loader's order of asking. The lambda copies the item and reason on each run, so a twice
    // delivery hands over the same values again. Setting failNextAllocation on the delivering
    // thread just before the call makes the first allocation from then on throw, whether it
    // happens while passing the arguments or inside the loader's callback.
    void loadFileURLItem(ItemCallback callback) override {
        requests.push_back("file URL");
        deliver([callback, item = m_script.fileURL, error = m_script.fileURLError,
                 starve = m_script.delivery == Delivery::outOfMemory] {
            ItemProvider::Item delivered = item;
            std::optional<std::string> reason = error;
            failNextAllocation = starve;
            callback(std::move(delivered), std::move(reason));
        });
    }

    // Each request gets a freshly numbered subfolder of this provider's scratch folder, so
    // repeated requests never share a path. Paths are recorded in temporaryFiles so the test can
    // later check they are gone. With no temporaryName, no file is passed at all.
    void loadFileRepresentation(const std::string& type, FileCallback callback) override {
        requests.push_back("representation " + type);
        std::optional<std::filesystem::path> file;
        if (m_script.temporaryName) {
            std::filesystem::path folder = m_scratch / std::to_string(m_counter++);
            std::filesystem::create_directories(folder);
            file = folder / *m_script.temporaryName;
            temporaryFiles.push_back(*file);
        }
        deliver([callback, file, error = m_script.representationError,
                 starve = m_script.delivery == Delivery::outOfMemory] {
            // Like the platform's, the temporary file lives only while the callback runs.
            if (file && file->has_filename() && !std::filesystem::exists(*file))
                writeFile(*file, "representation bytes");
            // A twice delivery runs this body again after the file has been removed; the existence
            // check above then writes it anew. A ".." name names the delivery folder itself, which
            // exists, so nothing is written.
            std::optional<std::filesystem::path> delivered = file;
            std::optional<std::string> reason = error;
            failNextAllocation = starve;
            callback(std::move(delivered), std::move(reason));
            // Removal happens after the callback returns, so the loader must copy the file inside
            // the callback. Removal is skipped for "..", which would name the scratch subfolder.
            // Errors are ignored because a second delivery may find the file already gone.
            std::error_code ignored;
            if (file && file->has_filename() && file->filename() != "..")
                std::filesystem::remove(*file, ignored);
        });
    }

    // Kinds of requests, in the order the loader made them, for example {"file URL",
    // "representation public.jpeg"}.
    std::vector<std::string> requests;
    // Every delivery path handed out. After the providers are destroyed, none of them may remain.
    std::vector<std::filesystem::path> temporaryFiles;
    // How many callbacks it keeps without calling them.
    std::atomic<int> kept{0};
    // Lets go of the callbacks it keeps, which then answer as not delivered.
    void release() { m_kept.clear(); }

private:
    // Raises the shared high-water mark with a compare-exchange loop. A failed exchange reloads
    // most, and the loop stops once most is at least now. Example: outstanding goes 0→1 with most
    // at 0, so most becomes 1; an overlapping second request would push both to 2 and fail the
    // test's check.
    void deliver(std::function<void()> work) {
        int now = ++outstanding;
        for (int most = mostOutstanding;
             now > most && !mostOutstanding.compare_exchange_weak(most, now);)
            ;
        // A request is outstanding until its callback is called.
        auto answer = [work] {
            // Decremented before the work runs. A callback that makes the loader start its next
            // request at once, as a callingThread delivery does, then does not count as two open
            // requests.
            --outstanding;
            work();
        };
        switch (m_script.delivery) {
        case Delivery::callingThread:
            // Answers synchronously, inside the request and before it returns to the loader.
            answer();
            break;
        case Delivery::otherThread:
            // A jthread joins when the provider is destroyed, so delivery threads and their file
            // removal have finished before the test looks for leftover files.
            m_threads.emplace_back(answer);
            break;
        case Delivery::late:
            m_threads.emplace_back([answer] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                answer();
            });
            break;
        case Delivery::twice:
            // Calls the work a second time without answer, so outstanding is decremented only
            // once.
            m_threads.emplace_back([answer, work] {
                answer();
                work();
            });
            break;
        case Delivery::dropped:
            // Answer is moved in and destroyed with the lambda without ever being called; the
            // thread decrements the counter itself to keep it balanced.
            m_threads.emplace_back([answer = std::move(answer)] { --outstanding; });
            break;
        case Delivery::never:
            // The answer is stored before kept is raised, so a watcher that sees kept above zero
            // knows a callback is being held. release() clears the stored answers, which destroys
            // them.
            m_kept.push_back(std::move(answer));
            ++kept;
            break;
        case Delivery::outOfMemory:
            // As every provider of the host delivers: what the delivery throws ends its thread.
            m_threads.push_back(startDelivery(answer));
            break;
        }
    }

    Script m_script;
    // Root of this provider's delivery subfolders; LoaderFolders gives each provider its own.
    std::filesystem::path m_scratch;
    // Numbers the per-request delivery subfolders: 0, 1, and so on.
    int m_counter = 0;
    std::vector<std::function<void()>> m_kept;
    // Declared last, so these threads are destroyed and joined first, before m_kept and m_script
    // go away; a delivery still running can use neither after its provider has been torn down.
    std::vector<std::jthread> m_threads;
};

// A folder of source files for file URLs, a scratch folder for deliveries, and the staging
// folder, which the loader has to create itself.
class LoaderFolders {
public:
    // Writes the four source files and resets the global request counters. The staging folder is
    // deliberately left uncreated.
    LoaderFolders() {
        std::filesystem::create_directories(sources());
        writeFile(sources() / "photo.jpg", jpegBytes + "photo");
        writeFile(sources() / "raw.jpg", "\x01\x02\x03\0\x04"s);
        writeFile(sources() / "document.pdf", "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"s);
        writeFile(sources() / "notes.txt", "shopping list\n");
        outstanding = 0;
        mostOutstanding = 0;
    }

    // Sources, scratch and staging all lie under one temporary root, so each case starts empty.
    std::filesystem::path sources() const { return m_root / "sources"; }
    std::filesystem::path scratch() const { return m_root / "scratch"; }
    std::filesystem::path staging() const { return m_root / "staging"; }

    // Each provider delivers into a scratch folder of its own, as the platform's temporary files
    // are unique: a delivery thread still removing its file must not take the next provider's.
    std::shared_ptr<ScriptedProvider> provider(Script script) {
        // Each provider's scratch subfolder is numbered in order of creation: 0, 1, and so on.
        return std::make_shared<ScriptedProvider>(std::move(script), sources(),
                                                  scratch() / std::to_string(m_providers++));
    }

    // "$S" stands for the staging folder, "$F" for the source files.
    std::string expand(std::string text) const {
        // Replaces every occurrence, "$S" before "$F". Example: "item 0: copy of file-url
        // $F/gone.jpg failed: ..." gets the sources path in place of the mark.
        for (auto [mark, path] : {std::pair{"$S", staging()}, std::pair{"$F", sources()}})
            for (size_t at; (at = text.find(mark)) != std::string::npos;)
                text.replace(at, 2, path.string());
        return text;
    }

private:
    int m_providers = 0;
    test::TemporaryFolder m_root;
};

// One load scenario: its providers, the expected staged paths relative to staging, the expected
// skip count, and the expected notes, which may contain $S and $F marks.
struct LoadCase {
    const char* what;
    std::vector<Script> providers;
    std::vector<std::string> files;
    int64_t skipped;
    std::vector<std::string> notes;
};

// Runs each case with a fresh set of folders. It checks the exact result, sequential requests,
// that every staged file is a regular file, which item folders exist, that staging is absent when
// nothing happened, and that delivered temporary files are gone once the providers are destroyed.
TEST(ItemLoader, StagesEachProviderInItsOwnFolderAndNotesEveryProblem) {
    // The "$F" mark is expanded per provider by ScriptedProvider's constructor.
    const std::string fileURL = "file://$F/photo.jpg";
    // Cases with two notes for one item show the loader trying the representation and then the
    // file URL, noting each failure while still counting the item as skipped only once. The
    // out-of-memory cases check that a failing delivery spoils only its own item and that the next
    // item still stages.
    const LoadCase cases[] = {
        {"no providers", {}, {}, 0, {}},
        {"a HEIC gets its type's extension",
         {{.types = {"public.heic"}, .name = "IMG_0001"}},
         {"item_0/IMG_0001.heic"},
         0,
         {}},
        {"an existing extension stays, in its case",
         {{.types = {"public.heic"}, .name = "IMG_0001.HEIC"}},
         {"item_0/IMG_0001.HEIC"},
         0,
         {}},
        {"an extension that does not match the type stays",
         {{.types = {"public.jpeg"}, .name = "photo.png"}},
         {"item_0/photo.png"},
         0,
         {}},
        {"no name and no file URL: the temporary file's name",
         {{.types = {"public.png"}}, {.types = {"public.png"}, .name = ""}},
         {"item_0/delivered.tmp", "item_1/delivered.tmp"},
         0,
         {}},
        {"no name: the file URL's last path component, from the JPEG representation",
         {{.types = {"public.file-url", "public.jpeg"}, .fileURL = fileURL}},
         {"item_0/photo.jpg"},
         0,
         {}},
        {"same names in different item folders",
         {{.types = {"public.jpeg"}, .name = "photo.jpg"},
          {.types = {"public.jpeg"}, .name = "photo.jpg"}},
         {"item_0/photo.jpg", "item_1/photo.jpg"},
         0,
         {}},
        {"identifiers outside the table are passed over",
         {{.types = {"com.example.raw", "public.png"}, .name = "shot"}},
         {"item_0/shot.png"},
         0,
         {}},
        {"the abstract image type takes the temporary file's extension",
         {{.types = {"public.image"}, .name = "shot", .temporaryName = "delivered.tif"}},
         {"item_0/shot.tif"},
         0,
         {}},
        {"no extension anywhere leaves a trailing dot",
         {{.types = {"public.image"}, .name = "shot", .temporaryName = "delivered"}},
         {"item_0/shot."},
         0,
         {}},
        {"plain text only",
         {{.types = {"public.plain-text"}}},
         {},
         1,
         {R"(item 0: no image or file URL among ["public.plain-text"])"}},
        {"no types at all", {{.types = {}}}, {}, 1, {"item 0: no image or file URL among []"}},
        {"a file URL to a PDF and one to text",
         {{.types = {"public.file-url"}, .fileURL = "file://$F/document.pdf"},
          {.types = {"public.file-url"}, .fileURL = "file://$F/notes.txt"}},
         {},
         2,
         {"item 0: file-url document.pdf is not an image",
          "item 1: file-url notes.txt is not an image"}},
        {"a file URL whose bytes say nothing is judged by its extension",
         {{.types = {"public.file-url"}, .fileURL = "file://$F/raw.jpg"}},
         {"item_0/raw.jpg"},
         0,
         {}},
        {"a file URL as the bytes of its data representation",
         {{.types = {"public.file-url"},
           .fileURL = std::vector<uint8_t>(fileURL.begin(), fileURL.end())}},
         {"item_0/photo.jpg"},
         0,
         {}},
        {"a failed image representation falls back to the file URL",
         {{.types = {"public.jpeg", "public.file-url"},
           .name = "photo.jpg",
           .fileURL = fileURL,
           .temporaryName = std::nullopt,
           .representationError = "disk on fire"}},
         {"item_0/photo.jpg"},
         0,
         {"item 0: loadFileRepresentation(public.jpeg) failed: disk on fire"}},
        {"the second of three fails",
         {{.types = {"public.jpeg"}, .name = "a.jpg"},
          {.types = {"public.jpeg"}, .temporaryName = std::nullopt, .representationError = "gone"},
          {.types = {"public.png"}, .name = "c.png"}},
         {"item_0/a.jpg", "item_2/c.png"},
         1,
         {"item 1: loadFileRepresentation(public.jpeg) failed: gone"}},
        {"neither a file nor an error",
         {{.types = {"public.jpeg"}, .temporaryName = std::nullopt}},
         {},
         1,
         {"item 0: loadFileRepresentation(public.jpeg) failed: nil url"}},
        {"the file URL item fails, with and without a reason",
         {{.types = {"public.file-url"}, .fileURLError = "the share was withdrawn"},
          {.types = {"public.file-url"}},
          {.types = {"public.file-url"}, .fileURL = std::vector<uint8_t>{0xFF, 0xFE}}},
         {},
         3,
         {"item 0: file-url item failed: the share was withdrawn",
          "item 1: file-url item failed: no url", "item 2: file-url item failed: no url"}},
        {"a file URL to a missing file",
         {{.types = {"public.file-url"}, .fileURL = "file://$F/gone.jpg"}},
         {},
         1,
         {"item 0: copy of file-url $F/gone.jpg failed: No such file or directory"}},
        {"a URL that is no local file",
         {{.types = {"public.file-url"}, .fileURL = "https://example.com/albums/a%20b.jpg?x=1"}},
         {},
         1,
         {"item 0: copy of file-url /albums/a b.jpg failed: not a file on this computer"}},
        {"a callback inside the request",
         {{.types = {"public.jpeg"}, .name = "now", .delivery = Delivery::callingThread}},
         {"item_0/now.jpeg"},
         0,
         {}},
        {"a late callback",
         {{.types = {"public.jpeg"}, .name = "late", .delivery = Delivery::late}},
         {"item_0/late.jpeg"},
         0,
         {}},
        {"a second callback is ignored",
         {{.types = {"public.jpeg"}, .name = "twice", .delivery = Delivery::twice},
          {.types = {"public.file-url"}, .fileURL = fileURL, .delivery = Delivery::twice}},
         {"item_0/twice.jpeg", "item_1/photo.jpg"},
         0,
         {}},
        {"a callback that is never called",
         {{.types = {"public.jpeg", "public.file-url"},
           .fileURL = fileURL,
           .delivery = Delivery::dropped}},
         {},
         1,
         {"item 0: loadFileRepresentation(public.jpeg) failed: nil url",
          "item 0: file-url item failed: no url"}},
        {"deliveries that run out of memory fail their own item only",
         {{.types = {"public.jpeg"}, .name = "a", .delivery = Delivery::outOfMemory},
          {.types = {"public.file-url"}, .fileURL = fileURL, .delivery = Delivery::outOfMemory},
          {.types = {"public.png"}, .name = "c"}},
         {"item_2/c.png"},
         2,
         {"item 0: loadFileRepresentation(public.jpeg) failed: std::bad_alloc",
          "item 1: file-url item failed: std::bad_alloc"}},
        {"the name request runs out of memory too",
         {{.types = {"public.file-url", "public.jpeg"},
           .fileURL = fileURL,
           .delivery = Delivery::outOfMemory},
          {.types = {"public.png"}, .name = "b"}},
         {"item_1/b.png"},
         1,
         {"item 0: loadFileRepresentation(public.jpeg) failed: std::bad_alloc",
          "item 0: file-url item failed: std::bad_alloc"}},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh folders per case also reset outstanding and mostOutstanding, which all providers
        // share.
        LoaderFolders folders;
        std::vector<std::shared_ptr<ItemProvider>> providers;
        std::vector<std::shared_ptr<ScriptedProvider>> scripted;
        // The base-class pointers go to the loader; the scripted pointers stay for inspecting
        // requests and temporary files afterwards.
        for (const Script& script : c.providers)
            providers.push_back(scripted.emplace_back(folders.provider(script)));

        // Called without a stop token.
        ItemLoader::Result result = ItemLoader::load(providers, folders.staging());

        // Expected paths are absolute under staging, and expected notes have their marks expanded,
        // so Result is compared as a whole.
        ItemLoader::Result expected;
        for (const std::string& file : c.files)
            expected.files.push_back(folders.staging() / file);
        expected.skipped = c.skipped;
        for (const std::string& note : c.notes)
            expected.notes.push_back(folders.expand(note));
        EXPECT_EQ(result, expected);
        // A value of 1 means the loader never had two requests open at once.
        EXPECT_LE(mostOutstanding.load(), 1);
        for (const auto& file : result.files)
            EXPECT_TRUE(std::filesystem::is_regular_file(file)) << file;
        // An item folder exists only where a file was copied or a copy was tried.
        for (size_t i = 0; i < c.providers.size(); ++i) {
            // Example: "a file URL to a missing file" expects no files, but its note starts "item
            // 0: copy of", so item_0 must exist even though it is empty.
            std::string index = std::to_string(i);
            bool copied = std::any_of(c.files.begin(), c.files.end(), [&](const std::string& f) {
                return f.starts_with("item_" + index + "/");
            });
            bool tried = std::any_of(c.notes.begin(), c.notes.end(), [&](const std::string& n) {
                return n.starts_with("item " + index + ": copy of");
            });
            EXPECT_EQ(std::filesystem::exists(folders.staging() / ("item_" + index)),
                      copied || tried)
                << index;
        }
        // Cases with neither files nor notes, such as "no providers", must not create the staging
        // folder at all.
        if (c.files.empty() && c.notes.empty()) {
            EXPECT_FALSE(std::filesystem::exists(folders.staging()));
        }
        // Collected before clearing, since clearing the providers destroys their lists.
        std::vector<std::filesystem::path> delivered;
        for (const auto& provider : scripted)
            delivered.insert(delivered.end(), provider->temporaryFiles.begin(),
                             provider->temporaryFiles.end());
        // Destroying the providers joins their delivery threads, whose last step removes the
        // delivered file; only after that can absence be checked.
        providers.clear();
        scripted.clear();
        for (const auto& file : delivered)
            EXPECT_FALSE(std::filesystem::exists(file)) << file;
    }
}

// A share whose load waits on something that does not come: the wait, and the thing that lets
// it go when a stop does not.
struct Waiting {
    // The provider the load blocks on, placed between two ordinary ones.
    std::shared_ptr<ItemProvider> provider;
    // Polled from the test thread. It turns true once the load is really blocked.
    std::function<bool()> waits;
    // Unblocks the wait if the stop did not; it is also called again at the end to let go of held
    // callbacks.
    std::function<void()> release;
};

// A named factory that builds a blocking share inside the case's folders.
struct StopCase {
    const char* what;
    std::function<Waiting(LoaderFolders&)> make;
};

// Once the load blocks, a stop must end it within a second. What was staged before the stop must
// be kept, and the provider after the blocking one must never be asked anything.
TEST(ItemLoader, AStopEndsTheLoadWhateverItWaitsOn) {
    const StopCase cases[] = {
        {"a provider that never answers",
         [](LoaderFolders& folders) {
             auto provider = folders.provider(
                 {.types = {"public.jpeg"}, .name = "never", .delivery = Delivery::never});
             // kept is atomic, so reading it from the test thread does not race the loader's
             // thread.
             return Waiting{provider, [provider] { return provider->kept > 0; },
                            [provider] { provider->release(); }};
         }},
        {"a provider that never answers the request for the name",
         [](LoaderFolders& folders) {
             // With file-url listed first, the held request is the file URL, which the loader asks
             // for the name.
             auto provider = folders.provider({.types = {"public.file-url", "public.jpeg"},
                                               .fileURL = "file://$F/photo.jpg",
                                               .delivery = Delivery::never});
             return Waiting{provider, [provider] { return provider->kept > 0; },
                            [provider] { provider->release(); }};
         }},
        {"a FIFO whose writer says nothing",
         [](LoaderFolders& folders) {
             std::filesystem::path fifo = folders.sources() / "photo from a pipe.jpg";
             // A FIFO in place of a file: opening and reading it block until the writer acts.
             EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
             auto writer = std::make_shared<test::FifoWriter>(fifo, "\xFF\xD8\xFF",
                                                              test::FifoWriter::End::hold);
             // A real command-line provider on the FIFO's path, so the blocking happens in host
             // code rather than in a fake.
             return Waiting{CommandLineItem::provider(fifo.string()),
                            [writer] { return writer->opened(); }, [writer] { writer->finish(); }};
         }},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.what);
        LoaderFolders folders;
        auto before = folders.provider({.types = {"public.jpeg"}, .name = "before"});
        Waiting waiting = c.make(folders);
        auto after = folders.provider({.types = {"public.jpeg"}, .name = "after"});
        // The token from this source is passed to load; request_stop below triggers it.
        std::stop_source stop;

        // The load runs on its own thread so this thread can stop it. The lambda captures locals
        // by reference, and get() below returns before those locals end.
        auto loading = std::async(std::launch::async, [&] {
            return ItemLoader::load({before, waiting.provider, after}, folders.staging(),
                                    stop.get_token());
        });
        // Spins until the share is waiting. If the load finishes first the loop also ends, so the
        // checks below fail instead of hanging.
        while (!waiting.waits() && loading.wait_for(1ms) != std::future_status::ready) {
        }
        // The time is taken just before the stop, so took measures only how long the load needs to
        // end.
        auto requested = std::chrono::steady_clock::now();
        stop.request_stop();
        bool ended = loading.wait_for(10s) == std::future_status::ready;
        auto took = std::chrono::steady_clock::now() - requested;
        // If the stop did not end the load, releasing the wait lets get() return, so the failure
        // is reported rather than hanging the run.
        if (!ended) {
            ADD_FAILURE() << "the load still waits ten seconds after the stop";
            waiting.release();
        }
        ItemLoader::Result result = loading.get();

        // The ten-second wait only catches a hang; the requirement is under one second.
        EXPECT_LT(took, 1s);
        // What was staged before the stop is kept; nothing more is asked for after it.
        EXPECT_EQ(result.files,
                  std::vector<std::filesystem::path>{folders.staging() / "item_0/before.jpeg"});
        EXPECT_EQ(result.skipped, 0);
        EXPECT_TRUE(after->requests.empty());
        // Clears held callbacks before the providers go out of scope.
        waiting.release();
    }
}

// For the first provider the file URL is asked first, for its name, and the staged bytes are the
// representation's ("representation bytes"), not the source file's. The second lists jpeg first,
// still gets the file URL request before the representation, and when the representation delivers
// nothing, falls back to a second file URL request and copies the source photo's bytes.
TEST(ItemLoader, StagesTheRepresentationsBytesAndAsksForTheNameBeforeTheRepresentation) {
    LoaderFolders folders;
    auto provider = folders.provider(
        {.types = {"public.file-url", "public.jpeg"}, .fileURL = "file://$F/photo.jpg"});
    auto failing = folders.provider({.types = {"public.jpeg", "public.file-url"},
                                     .fileURL = "file://$F/photo.jpg",
                                     .temporaryName = std::nullopt});
    auto result = ItemLoader::load({provider, failing}, folders.staging());

    ASSERT_EQ(result.files.size(), 2u);
    EXPECT_EQ(test::readFile(result.files[0]), "representation bytes");
    EXPECT_EQ(provider->requests,
              (std::vector<std::string>{"file URL", "representation public.jpeg"}));
    EXPECT_EQ(test::readFile(result.files[1]), jpegBytes + "photo");
    EXPECT_EQ(failing->requests,
              (std::vector<std::string>{"file URL", "representation public.jpeg", "file URL"}));
}

// Failures are logged as errors, while "not an image" and skips are logged as info, all without
// the "item N: " prefix of the notes. Skip messages quote each identifier and escape quotes and
// newlines, so the identifier say "hi" followed by a newline appears with \" and \n. The fourth
// provider stages normally and logs nothing.
TEST(ItemLoader, LogsFailuresAsErrorsAndSkipsAsInfoWithoutThePrefix) {
    LoaderFolders folders;
    Log::Capture capture;
    ItemLoader::load(
        {folders.provider({.types = {"public.jpeg"},
                           .temporaryName = std::nullopt,
                           .representationError = "gone"}),
         folders.provider({.types = {"public.file-url"}, .fileURL = "file://$F/notes.txt"}),
         folders.provider({.types = {"public.plain-text", "say \"hi\"\n"}}),
         folders.provider({.types = {"public.png"}})},
        folders.staging());

    std::vector<LogRecord> expected = {
        {"com.brindlemoor.plenwick", "loader", LogLevel::error,
         "loadFileRepresentation(public.jpeg) failed: gone"},
        {"com.brindlemoor.plenwick", "loader", LogLevel::info,
         R"(skipping item 0: ["public.jpeg"])"},
        {"com.brindlemoor.plenwick", "loader", LogLevel::info,
         "file-url notes.txt is not an image"},
        {"com.brindlemoor.plenwick", "loader", LogLevel::info,
         R"(skipping item 1: ["public.file-url"])"},
        {"com.brindlemoor.plenwick", "loader", LogLevel::info,
         R"(skipping item 2: ["public.plain-text", "say \"hi\"\n"])"},
    };
    EXPECT_EQ(capture.records(), expected);
}

TEST(ItemLoader, KeepsEverySuggestedNameInsideItsItemFolder) {
    // A suggested name, the delivered file's name, and the staged path expected relative to
    // staging.
    struct NameCase {
        std::optional<std::string> name;
        std::string temporaryName;
        std::string staged;
    };
    // Slashes and NUL become underscores. "." and ".." fall back to the delivered file's name. The
    // extension is judged on the part after the last slash, so "2024.06/beach" still gets ".jpeg",
    // and "../../escape.jpg" keeps its ".jpg".
    const NameCase cases[] = {
        {"../../escape.jpg", "delivered.tmp", "item_0/.._.._escape.jpg"},
        {"albums/2024/beach", "delivered.tmp", "item_0/albums_2024_beach.jpeg"},
        {"2024.06/beach", "delivered.tmp", "item_0/2024.06_beach.jpeg"},
        {"holiday.2024/", "delivered.tmp", "item_0/holiday.2024_.jpeg"},
        {"/", "delivered.tmp", "item_0/_.jpeg"},
        {".", "delivered.tmp", "item_0/delivered.tmp"},
        {"..", "delivered.tmp", "item_0/delivered.tmp"},
        {"nul\0byte"s, "delivered.tmp", "item_0/nul_byte.jpeg"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.staged);
        LoaderFolders folders;
        auto result = ItemLoader::load(
            {folders.provider(
                {.types = {"public.jpeg"}, .name = c.name, .temporaryName = c.temporaryName})},
            folders.staging());
        EXPECT_EQ(result.files, std::vector<std::filesystem::path>{folders.staging() / c.staged});
        EXPECT_TRUE(result.notes.empty());
    }

    // A delivered file named ".." is the delivery's folder: the name falls back to "image.".
    LoaderFolders folders;
    // Neither name is usable, so the loader targets item_0/image.jpeg, and copying the folder
    // fails. Only the prefix is compared because the failure text comes from the system.
    auto result = ItemLoader::load(
        {folders.provider({.types = {"public.jpeg"}, .name = "..", .temporaryName = ".."})},
        folders.staging());
    ASSERT_EQ(result.notes.size(), 1u);
    std::string prefix = "item 0: copy of public.jpeg representation to " +
                         (folders.staging() / "item_0" / "image.jpeg").string() + " failed: ";
    EXPECT_EQ(result.notes[0].substr(0, prefix.size()), prefix);
    // The failed copy leaves the item folder in place but empty.
    EXPECT_EQ(std::filesystem::directory_iterator(folders.staging() / "item_0"),
              std::filesystem::directory_iterator());
}

// Two missing levels above staging must be created, and the root, staging and item folders must
// all have mode 0700. A regular file standing where staging should be makes each item fail with
// "Not a directory" and be skipped.
TEST(ItemLoader, CreatesMissingFoldersPrivateAndNotesAFolderThatCannotBe) {
    LoaderFolders folders;
    std::filesystem::path staging = folders.staging() / "nested" / "plenwick-share";
    auto result =
        ItemLoader::load({folders.provider({.types = {"public.jpeg"}, .name = "a"})}, staging);
    ASSERT_EQ(result.files.size(), 1u);
    for (const auto& folder : {folders.staging(), staging, staging / "item_0"}) {
        struct stat status {};
        ASSERT_EQ(::stat(folder.c_str(), &status), 0);
        // Only the permission bits are compared, so the file-type bits in st_mode do not matter.
        EXPECT_EQ(status.st_mode & 0777, 0700u) << folder;
    }

    // A file where the staging folder should be.
    writeFile(folders.sources() / "occupied", "");
    std::filesystem::path blocked = folders.sources() / "occupied";
    result = ItemLoader::load(
        {folders.provider({.types = {"public.jpeg"}, .name = "a"}),
         folders.provider({.types = {"public.file-url"}, .fileURL = "file://$F/photo.jpg"})},
        blocked);
    EXPECT_EQ(result.files, std::vector<std::filesystem::path>{});
    EXPECT_EQ(result.skipped, 2);
    EXPECT_EQ(result.notes,
              (std::vector<std::string>{
                  "item 0: copy of public.jpeg representation to " +
                      (blocked / "item_0" / "a.jpeg").string() + " failed: Not a directory",
                  "item 1: copy of file-url " + (folders.sources() / "photo.jpg").string() +
                      " failed: Not a directory"}));
}

// The host's providers, made from command-line arguments, on real files.

struct ArgumentCase {
    // Case title, the command-line argument, the identifiers the provider must report, the
    // expected staged files, and the expected notes.
    const char* what;
    std::string argument;
    std::vector<std::string> types;
    std::vector<std::string> files; // relative to the staging folder
    std::vector<std::string> notes;
};

// Each argument becomes a provider whose identifiers, load result and staged content are checked.
// A staged file must match the source byte for byte.
TEST(ItemLoader, StagesWhatTheHostsProvidersHandOverFromRealFiles) {
    const std::filesystem::path fixtures = test::fixtures();
    test::TemporaryFolder folder;
    // A name with the characters listed in the case title below, to show they survive being passed
    // as a path and as a URI.
    const std::string odd = "say \"cheese\" \\ tab\there\nline Grüße caf\xE9.jpg";
    // The odd name holds a real fixture photo, so its content is judged an image.
    std::filesystem::copy_file(fixtures / "orientation/hopper_orientation_6.jpg", folder / odd);
    writeFile(folder / "document.pdf", "%PDF-1.4\n");
    std::filesystem::create_directory(folder / "Holiday");
    // Never created, so the copy must fail with the system's "No such file" text.
    const std::string missing = (folder / "missing.jpg").string();

    // A folder given with a trailing slash is named by its last component, "Holiday". A file URI
    // naming another host fails while the file URL item itself is produced, not during the copy.
    const ArgumentCase cases[] = {
        {"a JPEG by path",
         (fixtures / "orientation/Landscape_1.jpg").string(),
         {"public.jpeg", "public.file-url"},
         {"item_0/Landscape_1.jpg"},
         {}},
        {"a HEIC by file URI",
         FileURL::string(fixtures / "heic/arrow.heic"),
         {"public.heic", "public.file-url"},
         {"item_0/arrow.heic"},
         {}},
        {"a HEIC named .jpg keeps its name",
         (fixtures / "hostile/heic_named.jpg").string(),
         {"public.heic", "public.file-url"},
         {"item_0/heic_named.jpg"},
         {}},
        {"quotes, backslashes, controls and non-UTF-8 by path",
         (folder / odd).string(),
         {"public.jpeg", "public.file-url"},
         {"item_0/" + odd},
         {}},
        {"the same by file URI",
         FileURL::string(folder / odd),
         {"public.jpeg", "public.file-url"},
         {"item_0/" + odd},
         {}},
        {"a missing file",
         missing,
         {"public.file-url"},
         {},
         {"item 0: copy of file-url " + missing + " failed: No such file or directory"}},
        {"a folder",
         (folder / "Holiday").string() + "/",
         {"public.file-url"},
         {},
         {"item 0: file-url Holiday is not an image"}},
        {"a PDF",
         (folder / "document.pdf").string(),
         {"public.file-url"},
         {},
         {"item 0: file-url document.pdf is not an image"}},
        {"text named .jpg",
         (fixtures / "hostile/photo.jpg").string(),
         {"public.file-url"},
         {},
         {"item 0: file-url photo.jpg is not an image"}},
        {"a web address",
         "https://example.com/photo.jpg",
         {"public.url"},
         {},
         {R"(item 0: no image or file URL among ["public.url"])"}},
        {"a file URI of another host",
         "file://nas.local/photos/a.jpg",
         {"public.file-url"},
         {},
         {"item 0: file-url item failed: file://nas.local/photos/a.jpg is not a file on this "
          "computer"}},
    };
    for (const ArgumentCase& c : cases) {
        SCOPED_TRACE(c.what);
        test::TemporaryFolder staging;
        std::shared_ptr<ItemProvider> provider = CommandLineItem::provider(c.argument);
        EXPECT_EQ(provider->registeredTypeIdentifiers(), c.types);
        auto result = ItemLoader::load({provider}, staging.path());
        std::vector<std::filesystem::path> files;
        for (const std::string& file : c.files)
            files.push_back(staging / file);
        EXPECT_EQ(result.files, files);
        // Every case has at most one file, so an empty list means the single item was skipped.
        EXPECT_EQ(result.skipped, c.files.empty() ? 1 : 0);
        EXPECT_EQ(result.notes, c.notes);
        if (!c.files.empty()) {
            // File URI arguments are turned back into a path through FileURL::path; for plain path
            // arguments the argument itself is the path.
            auto source = FileURL::path(c.argument).value_or(c.argument);
            EXPECT_EQ(test::readFile(result.files[0]), test::readFile(source));
        }
    }
}

// Writes bytes into a pipe from a thread of its own, so that more than a pipe's buffer fits.
class Pipe {
public:
    // Writing happens on its own thread because a pipe holds only a bounded buffer: a single write
    // of a whole photo could block until the loader reads. Closing the write end when done gives
    // the reader end-of-file. A zero or failed write ends the loop early.
    explicit Pipe(std::string bytes) {
        int ends[2];
        // O_CLOEXEC keeps both ends from leaking into any process started meanwhile.
        if (::pipe2(ends, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        m_read = ends[0];
        m_writer = std::jthread([fd = ends[1], bytes = std::move(bytes)] {
            for (size_t done = 0; done < bytes.size();) {
                ssize_t count = ::write(fd, bytes.data() + done, bytes.size() - done);
                if (count <= 0)
                    break;
                done += static_cast<size_t>(count);
            }
            ::close(fd);
        });
    }
    // Joins the writer before closing the read end, so the writer is not still writing into a pipe
    // whose reader is gone.
    ~Pipe() {
        m_writer.join();
        ::close(m_read);
    }
    int readEnd() const { return m_read; }

private:
    int m_read = -1;
    std::jthread m_writer;
};

// Compares a fresh directory iterator with the end iterator; they are equal only when the folder
// has no entries.
bool isEmptyFolder(const std::filesystem::path& folder) {
    return std::filesystem::directory_iterator(folder) == std::filesystem::directory_iterator();
}

// TMPDIR points at a private folder so the provider's copy of standard input can be watched. The
// provider must report only public.jpeg, with no name and no file URL; the bytes are staged as
// image.jpeg; and the temporary folder must be empty once the provider is gone.
TEST(ItemLoader, StagesImageBytesFromStandardInputAndLeavesNoCopyBehind) {
    const std::filesystem::path fixtures = test::fixtures();
    test::TemporaryFolder staging;
    test::TemporaryFolder temporary;
    test::ScopedEnvironment environment;
    environment.set("TMPDIR", temporary.path().string());
    std::string photo = test::readFile(fixtures / "orientation/Landscape_1.jpg");

    ItemLoader::Result result;
    {
        // The inner block destroys the provider and joins the pipe's writer before the temporary
        // folder is checked.
        Pipe input(photo);
        std::shared_ptr<ItemProvider> provider = CommandLineItem::provider("-", input.readEnd());
        EXPECT_EQ(provider->registeredTypeIdentifiers(), std::vector<std::string>{"public.jpeg"});
        EXPECT_EQ(provider->suggestedName(), std::nullopt);
        EXPECT_FALSE(provider->hasItemConformingTo("public.file-url"));
        // The bytes wait in a folder only the user may enter.
        for (const auto& entry : std::filesystem::directory_iterator(temporary.path()))
            EXPECT_EQ(entry.status().permissions() & std::filesystem::perms::all,
                      std::filesystem::perms::owner_all);
        result = ItemLoader::load({provider}, staging.path());
    }
    // With no suggested name and no file URL, the name falls back to "image" plus the type's
    // extension.
    EXPECT_EQ(result, (ItemLoader::Result{{staging / "item_0/image.jpeg"}, 0, {}}));
    EXPECT_EQ(test::readFile(staging / "item_0/image.jpeg"), photo);
    EXPECT_TRUE(isEmptyFolder(temporary.path()));
}

// Empty input reports no identifiers, text reports public.plain-text, and other bytes report
// public.data. Each is skipped with a note, and no temporary copies are left behind.
TEST(ItemLoader, SkipsStandardInputWithoutAnImage) {
    struct StandardInputCase {
        std::string bytes;
        std::string note;
    };
    const StandardInputCase cases[] = {
        {"", "item 0: no image or file URL among []"},
        {"not a photo\n", R"(item 0: no image or file URL among ["public.plain-text"])"},
        {"\x01\x02\0\x03"s, R"(item 0: no image or file URL among ["public.data"])"},
    };
    test::TemporaryFolder staging;
    test::TemporaryFolder temporary;
    test::ScopedEnvironment environment;
    environment.set("TMPDIR", temporary.path().string());
    for (const StandardInputCase& c : cases) {
        SCOPED_TRACE(c.note);
        // A new pipe per case; its writer is joined at the end of each iteration.
        Pipe input(c.bytes);
        auto result =
            ItemLoader::load({CommandLineItem::provider("-", input.readEnd())}, staging.path());
        EXPECT_EQ(result, (ItemLoader::Result{{}, 1, {c.note}}));
    }
    EXPECT_TRUE(isEmptyFolder(temporary.path()));
}

// Root reads a mode-000 file regardless; without these two capabilities the calling thread, and
// the threads it starts, are refused like any other user.
bool dropFileAccessOverride() {
    // Version 3 of the interface uses two 32-bit words per set, hence the two-element array that
    // capget fills.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
        data[capability / 32].effective &= ~(1u << (capability % 32));
    // Writes the changed sets back; a false return lets the caller give up.
    return ::syscall(SYS_capset, &header, data) == 0;
}

// The file has mode 000, and the thread doing the work first drops its override capabilities. The
// provider then reports only public.file-url, and the copy is noted as "Permission denied".
TEST(ItemLoader, NotesAFileItCannotRead) {
    const std::filesystem::path fixtures = test::fixtures();
    test::TemporaryFolder folder;
    std::filesystem::path locked = folder / "locked.jpg";
    std::filesystem::copy_file(fixtures / "orientation/hopper_orientation_6.jpg", locked);
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    test::TemporaryFolder staging;

    bool refused = false;
    ItemLoader::Result result;
    std::vector<std::string> types;
    // Capabilities are dropped on a thread of its own so the rest of the test process keeps them;
    // the provider and the load both run on that thread.
    std::thread([&] {
        // If dropping fails, refused stays false and the assertion below reports why.
        if (!dropFileAccessOverride())
            return;
        // Opening the file directly first proves this thread really cannot read it; otherwise the
        // expected note would not hold.
        int fd = ::open(locked.c_str(), O_RDONLY | O_CLOEXEC);
        refused = fd < 0;
        if (fd >= 0)
            ::close(fd);
        std::shared_ptr<ItemProvider> provider = CommandLineItem::provider(locked.string());
        types = provider->registeredTypeIdentifiers();
        result = ItemLoader::load({provider}, staging.path());
    }).join();
    ASSERT_TRUE(refused) << "this process reads files of mode 000 even without its capabilities";

    EXPECT_EQ(types, std::vector<std::string>{"public.file-url"});
    EXPECT_EQ(result, (ItemLoader::Result{{},
                                          1,
                                          {"item 0: copy of file-url " + locked.string() +
                                           " failed: Permission denied"}}));
}

} // namespace
