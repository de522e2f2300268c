// The window process's downloader: each download runs in a fetch-feed.exe
// process of its own (platform/fetch_feed/download_helper_protocol.h), which
// does it over WinHTTP (win32_fetch_feed_main.cpp). WinHTTP, the TLS stack
// behind it and the code that reads the network's answer so never load into
// the process that shows the windows, and what they take is the system's
// again when the download ends.
#include "build_config.h"
#include "platform/fetch_feed/download_helper_client.h"
#include "platform/win32/win32_process.h"
#include "platform/win32/win32_services.h"
#include "platform/win32/win32_text.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {
namespace {

namespace fs = std::filesystem;

struct CloseHandleOf {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, CloseHandleOf>;

/// The helper's input (of which it reads the end) or its output (to which it
/// writes): the helper's end is inherited, ours is not.
struct Pipe {
    OwnedHandle ours;
    OwnedHandle helpers;
};

/// More than any outcome fits, so that a helper never waits to write one.
constexpr DWORD pipe_bytes = 64 * 1024;

/// A pipe for the helper to read (`helper_reads`) or to write; none, with the
/// error in `error`, when the system gives none.
std::optional<Pipe> makePipe(bool helper_reads, DWORD& error) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherited, pipe_bytes)) {
        error = GetLastError();
        return std::nullopt;
    }
    Pipe pipe = helper_reads ? Pipe{OwnedHandle(write_end), OwnedHandle(read_end)}
                             : Pipe{OwnedHandle(read_end), OwnedHandle(write_end)};
    if (!SetHandleInformation(pipe.ours.get(), HANDLE_FLAG_INHERIT, 0)) {
        error = GetLastError();
        return std::nullopt;
    }
    return pipe;
}

/// Whether `error` says the system was short of something at the time, rather
/// than that the helper is missing or broken.
bool systemShort(DWORD error) {
    return error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY ||
           error == ERROR_NO_SYSTEM_RESOURCES || error == ERROR_TOO_MANY_OPEN_FILES ||
           error == ERROR_COMMITMENT_LIMIT;
}

/// A running helper and our ends of its pipes. Asked to end, the helper only
/// has its input closed: it then stops its download, removes its temporary
/// file and writes its outcome. One it is killed for leaves a temporary file
/// that the next download removes, since no process holds it.
class Win32Helper final : public download_helper::HelperProcess {
public:
    Win32Helper(OwnedHandle process, OwnedHandle input, OwnedHandle output)
        : process_(std::move(process)), input_(std::move(input)), output_(std::move(output)) {}

    bool ended() override { return WaitForSingleObject(process_.get(), 0) != WAIT_TIMEOUT; }
    bool waitForOutput(std::chrono::milliseconds timeout, bool reading) override {
        // An anonymous pipe cannot be waited on: the wait is for the helper's end, with a
        // look at the pipe before and after it.
        if (reading && readable())
            return true;
        WaitForSingleObject(process_.get(), static_cast<DWORD>(timeout.count()));
        return reading && readable();
    }
    bool readSome(std::string& text) override {
        DWORD available = 0;
        if (!PeekNamedPipe(output_.get(), nullptr, 0, nullptr, &available, nullptr))
            return false;
        if (available == 0)
            return true;
        char buffer[4096];
        DWORD got = 0;
        if (!ReadFile(output_.get(), buffer, std::min<DWORD>(available, sizeof buffer), &got,
                      nullptr) ||
            got == 0)
            return false;
        text.append(buffer, got);
        return true;
    }
    void askToEnd() override { input_.reset(); }
    void kill() override { TerminateProcess(process_.get(), ERROR_OPERATION_ABORTED); }
    bool exitedCleanly() override { return exitCode() == 0; }
    std::string howItEnded() override {
        const DWORD code = exitCode();
        // Exit statuses of a crash are NTSTATUS codes, which read best in hex.
        char status[16];
        std::snprintf(status, sizeof status, code < 0x10000 ? "%lu" : "0x%08lX",
                      static_cast<unsigned long>(code));
        return std::string("ended with status ") + status + " and no outcome";
    }

private:
    /// Whether the output holds something to read, or has been closed.
    bool readable() {
        DWORD available = 0;
        return !PeekNamedPipe(output_.get(), nullptr, 0, nullptr, &available, nullptr) ||
               available > 0;
    }
    DWORD exitCode() {
        DWORD code = 0;
        return GetExitCodeProcess(process_.get(), &code) ? code : GetLastError();
    }

    OwnedHandle process_;
    OwnedHandle input_;
    OwnedHandle output_;
};

/// Starts `helper` for one download, or says why it could not.
download_helper::Started start(const fs::path& helper,
                               const std::vector<std::string>& helper_arguments) {
    const std::string helper_name = toUtf8(helper.wstring());
    DWORD error = 0;
    const auto not_started = [&] {
        return download_helper::notStarted(helper_name, systemMessage(error), systemShort(error));
    };
    std::optional<Pipe> input = makePipe(true, error);
    std::optional<Pipe> output = input ? makePipe(false, error) : std::nullopt;
    if (!output)
        return not_started();

    std::vector<std::wstring> arguments{helper.wstring()};
    for (const std::string& argument : helper_arguments)
        arguments.push_back(toWide(argument));
    std::wstring line = commandLine(arguments);

    // Only the two pipe ends are inherited, whatever else of this process is
    // inheritable at the moment. The helper has no standard error: it writes
    // nothing there that anybody would read.
    SIZE_T list_bytes = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &list_bytes);
    std::vector<char> list_memory(list_bytes);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_memory.data());
    HANDLE inherited[] = {input->helpers.get(), output->helpers.get()};
    if (!InitializeProcThreadAttributeList(list, 1, 0, &list_bytes)) {
        error = GetLastError();
        return not_started();
    }
    const bool listed = UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                  inherited, sizeof inherited, nullptr, nullptr);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input->helpers.get();
    startup.StartupInfo.hStdOutput = output->helpers.get();
    startup.lpAttributeList = list;
    PROCESS_INFORMATION started{};
    const BOOL created =
        listed && CreateProcessW(helper.c_str(), line.data(), nullptr, nullptr, TRUE,
                                 CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                                 &startup.StartupInfo, &started);
    error = GetLastError();
    DeleteProcThreadAttributeList(list);
    if (!created)
        return not_started();
    CloseHandle(started.hThread);
    // The helper's ends are the helper's alone now: its output reads as closed once
    // it has ended.
    input->helpers.reset();
    output->helpers.reset();
    return std::make_unique<Win32Helper>(OwnedHandle(started.hProcess), std::move(input->ours),
                                         std::move(output->ours));
}

} // namespace

std::wstring commandLine(std::span<const std::wstring> arguments) {
    std::wstring line;
    for (const std::wstring& argument : arguments) {
        if (!line.empty())
            line += L' ';
        line += L'"';
        // Backslashes are literal except before a quote, where each stands for
        // two; a quote of the argument is a backslash and a quote.
        std::size_t backslashes = 0;
        for (const wchar_t c : argument) {
            if (c == L'\\') {
                ++backslashes;
                continue;
            }
            line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
            backslashes = 0;
            line += c;
        }
        // Before the closing quote.
        line.append(backslashes * 2, L'\\');
        line += L'"';
    }
    return line;
}

fs::path downloadHelper() {
    std::wstring program(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
        if (length == 0)
            return {};
        if (length < program.size()) {
            program.resize(length);
            break;
        }
        program.resize(program.size() * 2);
    }
    return fs::path(program).parent_path() / (toWide(build_config::download_helper) + L".exe");
}

std::unique_ptr<Downloader> makeHelperDownloader(fs::path helper, std::string user_agent,
                                                 DownloadLimits limits) {
    std::string name = toUtf8(helper.wstring());
    return download_helper::makeDownloader(
        std::move(name), std::move(user_agent), std::move(limits),
        [helper = std::move(helper)](const std::vector<std::string>& arguments) {
            return start(helper, arguments);
        });
}

} // namespace platform
