/*
 * Starts a program under test with fork and execve, giving it an environment derived from the
 * test's own and pipes for standard output and error, plus standard input when asked. The parent
 * keeps only the pipe ends it needs, and collect drains both output pipes into strings so that the
 * program never stalls on a full pipe. Every waiting method (waitForStandardError,
 * waitUntilReceiving, wait, waitFor) calls collect while it waits. wait and waitFor close standard
 * input first, reap the program with wait4, read what is left and hand the output over through
 * ended, which also marks the program reaped so that the destructor kills only one still running.
 */
#include "ChildProcess.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace plenwick::test {

namespace {

// Entries come back sorted by name because they pass through a std::map; an inherited entry
// without '=' is dropped, and removing a name that is not set changes nothing.
std::vector<std::string>
environmentWith(const std::map<std::string, std::optional<std::string>>& changes) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        std::string text(*entry);
        size_t equals = text.find('=');
        if (equals != std::string::npos)
            variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : changes) {
        if (value)
            variables[name] = *value;
        else
            variables.erase(name);
    }
    std::vector<std::string> result;
    for (const auto& [name, value] : variables)
        result.push_back(name + "=" + value);
    return result;
}

void closeIfOpen(int& descriptor) {
    if (descriptor >= 0)
        ::close(descriptor);
    descriptor = -1;
}

} // namespace

// argv and envp hold pointers into options.arguments and the local environment strings, which stay
// alive until the child has called execve.
ChildProcess::ChildProcess(Options options) {
    int input[2] = {-1, -1};
    int output[2];
    int error[2];
    // Every pipe is O_CLOEXEC, so the originals vanish at execve, while the dup2 copies on
    // descriptors 0, 1 and 2 do not carry the flag and stay open.
    if ((options.pipeStandardInput && ::pipe2(input, O_CLOEXEC) != 0) ||
        ::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(error, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make pipes");
    if (options.outputReaderGone) {
        // Closed before the program starts, so that its very first write finds no reader.
        ::close(output[0]);
        ::close(error[0]);
        // With both read ends at -1, m_output and m_error start closed and collect returns false
        // at once.
        output[0] = error[0] = -1;
    }

    std::vector<std::string> environment = environmentWith(options.environment);
    std::vector<char*> argv;
    for (std::string& argument : options.arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    m_pid = ::fork();
    if (m_pid < 0)
        throw std::runtime_error("cannot fork");
    if (m_pid == 0) {
        // Opened even when standard input is a pipe; it is then simply left unused.
        int null = ::open(options.standardInputFile.value_or("/dev/null").c_str(), O_RDONLY);
        ::dup2(options.pipeStandardInput ? input[0] : null, STDIN_FILENO);
        ::dup2(output[1], STDOUT_FILENO);
        ::dup2(error[1], STDERR_FILENO);
        // The test runner may block signals; the program must start as a user's would.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // An ignored signal stays ignored across exec: SIGPIPE must do what it does for a user.
        ::signal(SIGPIPE, SIG_DFL);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    if (options.pipeStandardInput) {
        ::close(input[0]);
        m_input = input[1];
    }
    ::close(output[1]);
    ::close(error[1]);
    m_output = output[0];
    m_error = error[0];
}

ChildProcess::~ChildProcess() {
    // m_pid stays positive until ended runs, so only a program that was never reaped is killed and
    // then reaped here.
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    closeIfOpen(m_input);
    closeIfOpen(m_output);
    closeIfOpen(m_error);
}

void ChildProcess::writeStandardInput(std::string_view bytes) {
    while (!bytes.empty()) {
        // A short write leaves the rest in bytes for the next round; a full pipe blocks here until
        // the program reads.
        ssize_t count = ::write(m_input, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            throw std::runtime_error("cannot write to the program");
        bytes.remove_prefix(static_cast<size_t>(count));
    }
}

void ChildProcess::closeStandardInput() {
    closeIfOpen(m_input);
}

bool ChildProcess::collect(std::chrono::milliseconds timeout) {
    // poll ignores an entry whose descriptor is negative, so a pipe already at its end is skipped
    // while the other is still watched.
    pollfd waits[2] = {{m_output, POLLIN, 0}, {m_error, POLLIN, 0}};
    if (m_output < 0 && m_error < 0)
        return false;
    int ready = ::poll(waits, 2, static_cast<int>(timeout.count()));
    // A timeout or a failed poll returns true, because neither pipe is known to have ended.
    if (ready <= 0)
        return true;
    char buffer[65536];
    int* descriptors[2] = {&m_output, &m_error};
    std::string* texts[2] = {&m_standardOutput, &m_standardError};
    for (int i = 0; i < 2; ++i) {
        // POLLHUP and POLLERR also lead to a read, which then returns 0 or fails and closes that
        // pipe.
        if (!(waits[i].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        ssize_t count = ::read(*descriptors[i], buffer, sizeof buffer);
        if (count > 0)
            texts[i]->append(buffer, static_cast<size_t>(count));
        else if (count == 0 || errno != EINTR)
            closeIfOpen(*descriptors[i]);
    }
    return m_output >= 0 || m_error >= 0;
}

bool ChildProcess::waitForStandardError(std::string_view text, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (m_standardError.find(text) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Output is read in slices of at most 100 ms; when time runs out or both pipes have ended,
        // the text is checked one last time.
        if (left.count() <= 0 || !collect(std::min(left, std::chrono::milliseconds(100))))
            return m_standardError.find(text) != std::string::npos;
    }
    return true;
}

void ChildProcess::signal(int number) {
    ::kill(m_pid, number);
}

bool ChildProcess::waitUntilReceiving(int number, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    const std::filesystem::path descriptors = "/proc/" + std::to_string(m_pid) + "/fdinfo";
    // For a number from 1 to 64: SIGTERM, 15, gives bit 0x4000 of the hexadecimal mask.
    const unsigned long long bit = 1ULL << (number - 1);
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code error;
        // Only a signalfd's fdinfo has a sigmask line; once the process is gone the directory
        // cannot be opened, error is set and the loop sees no entries.
        for (const auto& entry : std::filesystem::directory_iterator(descriptors, error)) {
            std::ifstream file(entry.path());
            for (std::string line; std::getline(file, line);) {
                if (line.starts_with("sigmask:") &&
                    std::strtoull(line.c_str() + 8, nullptr, 16) & bit)
                    return true;
            }
        }
        // Also spaces the scans 10 ms apart, and reads output so that the program is not held in a
        // write.
        collect(std::chrono::milliseconds(10));
    }
    return false;
}

ChildProcess::Exit ChildProcess::wait() {
    // A program reading standard input sees its end here rather than waiting for more.
    closeStandardInput();
    while (collect(std::chrono::milliseconds(1000))) {
    }
    int status = 0;
    rusage usage{};
    ::wait4(m_pid, &status, 0, &usage);
    return ended(status, usage);
}

std::optional<ChildProcess::Exit> ChildProcess::waitFor(std::chrono::milliseconds timeout) {
    closeStandardInput();
    auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    rusage usage{};
    for (;;) {
        // WNOHANG returns 0 while the program runs, so the loop alternates checking and reading.
        pid_t done = ::wait4(m_pid, &status, WNOHANG, &usage);
        if (done == m_pid)
            break;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (done < 0 || left.count() <= 0)
            return std::nullopt;
        // Output that nobody reads would block the program in its writes.
        if (!collect(std::min(left, std::chrono::milliseconds(10))))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The program has ended, but output may still be in the pipes until their end is read.
    while (collect(std::chrono::milliseconds(1000))) {
    }
    return ended(status, usage);
}

ChildProcess::Exit ChildProcess::ended(int status, const rusage& usage) {
    m_pid = -1;
    Exit exit;
    // A program ended by a signal gets 128 plus its number: SIGKILL, 9, gives 137.
    exit.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    exit.peakResidentKilobytes = usage.ru_maxrss;
    exit.standardOutput = std::move(m_standardOutput);
    exit.standardError = std::move(m_standardError);
    return exit;
}

} // namespace plenwick::test
