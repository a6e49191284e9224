// The stand-in's command line and everything it prints, kept apart from the Winsock code so both
// are tested on every build. The wording and layout are those of Windows' own nslookup, because
// Dravelo shows that program's output to its users as it is.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nslookup-standin/dns_message.h"

namespace dravelo::nslookup {

// How the answer is laid out: "Name:/Address:" for addresses, the same for a reverse lookup
// typed as a bare IPv4 address, and one line per record for everything else.
enum class Style { address, reverse, records };

struct Request {
  std::string shown_name;  // as typed, for the messages
  std::string query_name;  // what is asked: the in-addr.arpa name for an address
  std::uint16_t type = dns::rrtype::A;
  Style style = Style::address;
  std::string server;  // a dotted IPv4 address; empty means the system's resolver
};

struct Parsed {
  std::optional<Request> request;
  std::string error;                // one line, when there is no request
  std::vector<std::string> notes;   // lines for stderr before anything else, with or without one
};

// nslookup [-type=TYPE] NAME [SERVER]. An option it does not know is a note, not an error: the
// lookup still goes ahead, as Windows' nslookup does.
Parsed parse_command_line(std::span<const std::string_view> args);

std::optional<std::array<std::uint8_t, 4>> parse_ipv4(std::string_view text);
std::string reverse_name(const std::array<std::uint8_t, 4>& address);

enum class Stream { out, err };

struct Chunk {
  Stream stream;
  std::string text;
  bool operator==(const Chunk&) const = default;
};

// What to print, in order, and the exit status. Lines end CR LF.
class Report {
 public:
  void line(Stream stream, std::string_view text);
  void text(Stream stream, std::string_view text);
  const std::vector<Chunk>& chunks() const { return chunks_; }
  std::string all(Stream stream) const;  // everything written to one stream
  int exit_code = 1;

 private:
  std::vector<Chunk> chunks_;
};

// The language nslookup speaks. Windows picks it from the user's UI language: on a Chinese
// (Simplified) system the header, the "Name:" label, "Non-authoritative answer:" and the
// "can't find" and time-out messages are translated and written in code page 936; record lines,
// the SOA block, the time-out notices, "Address:", "Aliases:", "UnKnown" and the DNS reasons
// ("Non-existent domain") stay English, as do the messages no translation was found for.
enum class Language { english, chinese_simplified };

// The language for a Windows language id, as GetUserDefaultUILanguage gives it: Chinese
// (Simplified) for zh-CN and zh-SG, English for every other, Traditional Chinese included.
Language language_for(std::uint16_t ui_language);

inline constexpr int timeout_seconds = 2;
inline constexpr int tries = 2;
// The server-name query is sent once: Windows prints its time-out notice once.
inline constexpr int server_name_tries = 1;
// nslookup's word for a server whose own address has no name.
inline constexpr std::string_view unknown_server = "UnKnown";

// The name in the reply to the server's own PTR query, or "UnKnown".
std::string server_name_from(const dns::Decoded& reply);
// The block printed before the lookup: the server's name, its address and a blank line.
void add_server_header(Report& report, Language language, std::string_view server_name,
                       std::string_view server_address);
// After each try that got no reply; English in every language.
void add_timeout_notice(Report& report);
// After the last try got no reply.
void add_timed_out(Report& report, Language language, std::string_view server_name);
void add_response(Report& report, Language language, const Request& request,
                  const dns::Decoded& response, std::string_view server_name);

// One try of one query to port 53 of a server: the reply, or nothing within the time-out.
using Bytes = std::vector<std::uint8_t>;
using Exchange =
    std::function<std::optional<Bytes>(const std::array<std::uint8_t, 4>& server,
                                       std::span<const std::uint8_t> query)>;

// What a lookup needs from the system. The Winsock side fills it in; tests fake it.
struct Io {
  Exchange udp;
  Exchange tcp;  // asked again when a UDP reply comes back truncated
  std::function<std::string()> system_server;  // a dotted IPv4 address
  std::function<void(const Report&)> emit;     // each step's output as soon as it is made
  std::uint16_t first_id = 0;                  // the id of the first query; one more each
  Language language = Language::english;       // the user's, for everything printed
};

// Everything from the command line to the exit status: the notes, the server-name query, the
// header, the lookup with its tries and what it found.
int run(std::span<const std::string_view> args, const Io& io);

// How the output reaches the two handles: standard error at once; standard output at once on a
// console and otherwise through a buffer of the C runtime's size, written when it is full and at
// exit. So in a pipe the stderr lines come before the stdout lines written earlier.
inline constexpr std::size_t stdout_buffer_size = 4096;
class Output {
 public:
  using Write = std::function<void(Stream, std::string_view)>;
  Output(bool buffer_stdout, Write write) : buffered_(buffer_stdout), write_(std::move(write)) {}
  ~Output() { flush(); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void emit(const Report& report);
  void flush();

 private:
  bool buffered_;
  Write write_;
  std::string pending_;
};

// One record in nslookup's wording, as whole CR LF lines.
std::string format_record(const dns::Record& record);
std::string format_ipv4(const std::array<std::uint8_t, 4>& a);
std::string format_ipv6(const std::array<std::uint8_t, 16>& a);
// "3600 (1 hour)", "5400 (1 hour 30 mins)"
std::string format_seconds(std::uint32_t seconds);
// Printable ASCII as it is, anything else as \DDD, so nothing from the wire or the command line
// reaches the pipe but ASCII.
std::string ascii_safe(std::string_view bytes);

}  // namespace dravelo::nslookup
