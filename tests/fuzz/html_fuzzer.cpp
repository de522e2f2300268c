// Fuzzes the step from a description's bytes to the text its label shows, at
// every length up to the label's cut. Descriptions are HTML from a web server:
// whatever they hold, the text must be clean, and turning them into text must
// never open a file or a connection, which a child process checks on every
// input with the system calls for both forbidden to it.
#include "feed/display_text.h"
#include "platform/linux/linux_services.h"
#include "text_checks.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

/// From here on this process is killed by the kernel if it opens a file or a socket.
void forbidOpening() {
    // Every call that can make a new file descriptor from a name or an address.
    static constexpr unsigned forbidden_calls[] = {SYS_open,   SYS_openat,  SYS_openat2,
                                                   SYS_creat,  SYS_socket,  SYS_connect,
                                                   SYS_execve, SYS_execveat};
    constexpr unsigned count = sizeof forbidden_calls / sizeof forbidden_calls[0];
    sock_filter program[4 + 2 * count + 1];
    unsigned at = 0;
    program[at++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch));
    program[at++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0);
    program[at++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS);
    program[at++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr));
    for (const unsigned call : forbidden_calls) {
        program[at++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, call, 0, 1);
        program[at++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS);
    }
    program[at++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    const sock_fprog filter{static_cast<unsigned short>(at), program};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0)
        _exit(3);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto decoder = platform::makeQtTextDecoder();
    const std::string_view raw(reinterpret_cast<const char*>(data), size);

    // In this process, for the coverage that guides the fuzzer and for the text checks.
    const std::string shown = feed::descriptionText(raw, "UTF-8", *decoder);
    fuzz::checkLabel("description", shown, fuzz::Lines::Allowed);
    // Whatever the bytes, a label lays out little: the "…" of a cut is the one code point
    // past the limit.
    const auto code_points = std::count_if(shown.begin(), shown.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    });
    if (static_cast<std::size_t>(code_points) > feed::max_label_code_points + 1)
        fuzz::fail("description: more code points than a label holds", raw);

    // Again in a child that may not open anything.
    const pid_t child = fork();
    if (child < 0)
        fuzz::fail("cannot fork the sandboxed child", raw);
    if (child == 0) {
        forbidOpening();
        const std::string again = feed::descriptionText(raw, "UTF-8", *decoder);
        _exit(again == shown ? 0 : 4);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS)
        fuzz::fail("turning the description into text opened a file, a socket or a program",
                   raw);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fuzz::fail("the sandboxed child did not end cleanly", raw,
                   "status " + std::to_string(status));
    return 0;
}
