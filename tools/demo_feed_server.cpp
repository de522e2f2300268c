// Plays the three editions' web sites on the loopback interface: build the
// reader with each site host set to 127.0.0.1:PORT and it reads these feeds.
//
//   demo_feed_server [--port N] [--feeds DIR]
//
// --port 0 takes any free port. Once requests are accepted it prints
// "listening on 127.0.0.1:PORT"; it stops on SIGTERM or SIGINT.
#include <httplib.h>

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace {

// The feed ids of the editions' addresses ("/feed.php?id=N") and their files.
const std::map<std::string, std::string> feed_files = {
    {"2", "ostrel.xml"},
    {"3", "kelvane_moor.xml"},
    {"4", "wendry.xml"},
};

constexpr int default_port = 8765;

struct Options {
    int port = default_port;
    std::filesystem::path feeds = DEMO_FEEDS_DIR;
};

int usage(const char* program) {
    std::cerr << "usage: " << program << " [--port N] [--feeds DIR]\n"
              << "  --port N   port on 127.0.0.1, 0 for any free one (default " << default_port
              << ")\n"
              << "  --feeds D  folder with ostrel.xml, kelvane_moor.xml, wendry.xml\n";
    return 2;
}

std::optional<int> parsePort(const std::string& text) {
    try {
        std::size_t used = 0;
        const int port = std::stoi(text, &used);
        if (used != text.size() || port < 0 || port > 65535)
            return std::nullopt;
        return port;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<Options> parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (i + 1 >= argc)
            return std::nullopt;
        const std::string value = argv[++i];
        if (option == "--port") {
            const std::optional<int> port = parsePort(value);
            if (!port)
                return std::nullopt;
            options.port = *port;
            continue;
        }
        if (option == "--feeds") {
            options.feeds = value;
            continue;
        }
        return std::nullopt;
    }
    return options;
}

std::optional<std::string> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = parseOptions(argc, argv);
    if (!options)
        return usage(argv[0]);

    // Read once at start, so that a missing file is an error now rather than
    // a 404 later that looks like a fault of the reader.
    std::map<std::string, std::string> feeds;
    for (const auto& [id, name] : feed_files) {
        const std::optional<std::string> text = readFile(options->feeds / name);
        if (!text) {
            std::cerr << "cannot read " << (options->feeds / name).string() << "\n";
            return 1;
        }
        feeds[id] = *text;
    }

    // Blocked before the server's threads start, so that they inherit the mask
    // and the signals reach only sigwait below.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    httplib::Server server;
    server.Get("/feed.php", [&feeds](const httplib::Request& request, httplib::Response& response) {
        const auto feed = feeds.find(request.get_param_value("id"));
        if (feed == feeds.end()) {
            response.status = 404;
            return;
        }
        response.set_content(feed->second, "application/rss+xml; charset=utf-8");
    });

    // Only this server may own its port: cpp-httplib's default options add SO_REUSEPORT, with
    // which a second server binds the same port and takes part of the requests.
    server.set_socket_options([](socket_t sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    const int port = options->port == 0 ? server.bind_to_any_port("127.0.0.1")
                     : server.bind_to_port("127.0.0.1", options->port) ? options->port
                                                                       : -1;
    if (port < 0) {
        std::cerr << "cannot listen on 127.0.0.1:" << options->port << "\n";
        return 1;
    }
    std::thread listener([&server] { server.listen_after_bind(); });
    // stop() is ignored until the accept loop runs.
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::cout << "listening on 127.0.0.1:" << port << std::endl;

    int received = 0;
    sigwait(&stop_signals, &received);
    server.stop();
    listener.join();
    return 0;
}
