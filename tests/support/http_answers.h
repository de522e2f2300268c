// Pieces of the loopback servers' answers that the behaviour server and the
// downloader tests with a set-up of their own both send.
#pragma once

#include <httplib.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

/// A redirect to `location`.
httplib::Server::Handler redirectTo(std::string location);
/// Sends each piece as one chunk of a chunked answer.
httplib::Server::Handler inChunks(std::vector<std::string> pieces);
/// `body` as a chunked answer, in chunks of 8 KiB.
httplib::Server::Handler chunked(const std::string& body);
/// Writes all of `bytes` to `socket`, or as much as it takes before the client goes.
void sendAll(int socket, std::string_view bytes);
/// The head of a whole feed answer of `content_length` bytes, written by hand.
std::string feedHeader(std::size_t content_length);

} // namespace test_support
