// A download helper that fails as RSS_FAKE_HELPER says, for the tests of the
// window process's side: ends_in_error, says_something_else,
// claims_success_with_a_reason, never_stops_talking, never_ends (which also
// ignores the end of its input), ends_slowly_when_asked (which reports only a
// while after its input ends, as a busy machine may make a real one). It writes its process id to
// the file RSS_FAKE_HELPER_PID names, when one is named.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void write(const char* text) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, static_cast<DWORD>(std::strlen(text)),
              &written, nullptr);
}

} // namespace

int main() {
    if (const char* pid_file = std::getenv("RSS_FAKE_HELPER_PID")) {
        if (FILE* out = std::fopen(pid_file, "w")) {
            std::fprintf(out, "%lu", GetCurrentProcessId());
            std::fclose(out);
        }
    }
    const std::string mode = std::getenv("RSS_FAKE_HELPER") ? std::getenv("RSS_FAKE_HELPER") : "";
    if (mode == "ends_in_error")
        return 3;
    if (mode == "says_something_else") {
        write("done\n");
        return 0;
    }
    if (mode == "claims_success_with_a_reason") {
        write("1 0 0\nbut");
        return 0;
    }
    if (mode == "never_stops_talking") {
        // In pieces of 4 KiB, as a program's buffered output comes.
        std::string lines;
        while (lines.size() < 4096)
            lines += "y\n";
        for (;;)
            write(lines.c_str());
    }
    if (mode == "ends_slowly_when_asked") {
        char byte;
        DWORD got = 0;
        while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &got, nullptr) && got > 0) {
        }
        Sleep(800);
        write("0 4 0\ngiven up after a while");
        return 0;
    }
    if (mode == "never_ends") {
        Sleep(INFINITE);
        return 0;
    }
    std::fputs("fake_fetch_feed: RSS_FAKE_HELPER names no known way to fail\n", stderr);
    return 99;
}
