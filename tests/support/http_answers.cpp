/*
 * Builds the handlers and raw bytes from which loopback answers are put together. The first three
 * functions return handlers for cpp-httplib, with chunked() cutting a body up for inChunks(); the
 * last two serve code that writes to a socket itself.
 */
#include "support/http_answers.h"

#include <sys/socket.h>
#include <sys/types.h>

namespace test_support {

httplib::Server::Handler redirectTo(std::string location) {
    return [location](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(location);
    };
}

httplib::Server::Handler inChunks(std::vector<std::string> pieces) {
    return [pieces](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("application/rss+xml",
                                              [pieces](std::size_t, httplib::DataSink& sink) {
                                                  // One call of the provider sends all the pieces; a
                                                  // failed write means the client has gone, and false
                                                  // ends the answer without the closing chunk.
                                                  for (const std::string& piece : pieces)
                                                      if (!sink.write(piece.data(), piece.size()))
                                                          return false;
                                                  sink.done();
                                                  return true;
                                              });
    };
}

httplib::Server::Handler chunked(const std::string& body) {
    constexpr std::size_t piece = 8 * 1024;
    std::vector<std::string> pieces;
    // A body of 20000 bytes gives pieces of 8192, 8192 and 3616; an empty one gives none.
    for (std::size_t offset = 0; offset < body.size(); offset += piece)
        pieces.push_back(body.substr(offset, piece));
    return inChunks(pieces);
}

void sendAll(int socket, std::string_view bytes) {
    while (!bytes.empty()) {
        // send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed
        // connection into an error return, where SIGPIPE would end the test process.
        const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

std::string feedHeader(std::size_t content_length) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/rss+xml\r\nContent-Length: " +
           std::to_string(content_length) + "\r\n\r\n";
}

} // namespace test_support
