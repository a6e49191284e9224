/*
 * Turns nslookup-style arguments into one DNS lookup and prints the reply in the layout, and for a
 * few phrases the wording, of Windows' nslookup. Parsing turns options and words into a Request or
 * an error. run then picks the server, asks for the server's own PTR name, prints the server
 * header, sends the real query with the next id, and renders the decoded reply by the request's
 * style. Every piece of output is built as Report chunks tagged stdout or stderr and handed to
 * Io::emit. Sockets, ids, language and the system server all come through Io.
 */
#include "nslookup-standin/nslookup_cli.h"

#include <cstdio>
#include <initializer_list>

namespace dravelo::nslookup {
namespace {

// Every line written ends in CR LF.
constexpr std::string_view crlf = "\r\n";
// add_records leaves out records of this type in every section.
constexpr std::uint16_t opt_pseudo_type = 41;  // EDNS, not a record to show
// The options that set the query type: their names and the abbreviations seen in use.
constexpr std::string_view type_options[] = {"-type=", "-querytype=", "-q=", "-qt="};

// Every form Windows' nslookup translates, once, in both languages: "{}" stands for a name. The
// Chinese side is code page 936 bytes, as the sources are compiled with -fexec-charset=GBK.
enum class Phrase { server, name, non_authoritative, cannot_find, timed_out, count };
struct Wording {
  Phrase phrase;
  std::string_view english;
  std::string_view chinese;
};
// Rows must stay in Phrase order, with the same number of "{}" in both languages; the
// static_assert below checks this at compile time.
constexpr Wording wordings[] = {
    {Phrase::server, "Server:  {}", "服务器:  {}"},
    {Phrase::name, "Name:    {}", "名称:    {}"},
    {Phrase::non_authoritative, "Non-authoritative answer:", "非权威应答:"},
    {Phrase::cannot_find, "*** {} can't find {}: {}", "*** {} 找不到 {}: {}"},
    {Phrase::timed_out, "*** Request to {} timed-out", "*** 请求 {} 超时"},
};

// The bytes of the character at `i`: two for a code page 936 lead byte, one for ASCII. Walking
// by characters keeps a trail byte that happens to be '{' from reading as a placeholder.
constexpr std::size_t char_size(std::string_view text, std::size_t i) {
  // A byte of 0x81 or more starts a two-byte character only when another byte follows. A lone high
  // byte at the end counts as one, so the walk never steps past the end.
  return static_cast<unsigned char>(text[i]) >= 0x81 && i + 1 < text.size() ? 2 : 1;
}

// Counts a "{}" only where a character starts, not where one of its trail bytes sits.
constexpr std::size_t placeholders(std::string_view form) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < form.size(); i += char_size(form, i)) {
    if (form.substr(i, 2) == "{}") ++count;
  }
  return count;
}

// A row for every phrase, each at its phrase's index, naming as many things in Chinese as in
// English.
constexpr bool wordings_line_up() {
  // Adding a Phrase without its row, or a Chinese form with one "{}" fewer, stops the build here.
  if (std::size(wordings) != static_cast<std::size_t>(Phrase::count)) return false;
  for (std::size_t i = 0; i < std::size(wordings); ++i) {
    const Wording& w = wordings[i];
    if (static_cast<std::size_t>(w.phrase) != i) return false;
    if (placeholders(w.english) != placeholders(w.chinese)) return false;
  }
  return true;
}
static_assert(wordings_line_up());

// The phrase in the language, each "{}" replaced by the next of `names`.
std::string say(Language language, Phrase phrase,
                std::initializer_list<std::string_view> names = {}) {
  // Indexing by the enum value relies on the row order proved by the static_assert.
  const Wording& w = wordings[static_cast<std::size_t>(phrase)];
  const std::string_view form = language == Language::chinese_simplified ? w.chinese : w.english;
  std::string out;
  auto name = names.begin();
  // Placeholders beyond the given names are copied as they stand, and extra names are ignored.
  // cannot_find with {"srv", "x.test", "No answer"} gives "*** srv can't find x.test: No answer".
  for (std::size_t i = 0; i < form.size();) {
    const std::size_t n = char_size(form, i);
    if (form.substr(i, 2) == "{}" && name != names.end()) {
      out += *name++;
      i += 2;
      continue;
    }
    out += form.substr(i, n);
    i += n;
  }
  return out;
}

// Only the text is folded to lower case, so the prefix must already be lower case, as each entry
// of type_options is.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

std::string_view name_problem(dns::NameError e) {
  switch (e) {
    case dns::NameError::empty_label: return "empty label";
    case dns::NameError::label_too_long: return "label longer than 63 bytes";
    case dns::NameError::name_too_long: return "name longer than 255 bytes";
    case dns::NameError::none: break;
  }
  // none has no problem of its own and ends here as "bad name", as does any value the switch does
  // not list.
  return "bad name";
}

std::string cannot_find_server(std::string_view server) {
  return "*** Can't find server address for '" + ascii_safe(server) + "':";
}

// A Parsed with no request, the message as its error, and no notes.
Parsed failure(std::string message) { return Parsed{std::nullopt, std::move(message), {}}; }

// type stays empty when no type option appears. A non-empty error stops the scan of arguments.
struct Options {
  std::optional<std::uint16_t> type;
  std::vector<std::string> notes;
  std::string error;
};

// Reads one "-..." argument: "-type=T" and its other spellings set the type, an unknown type is
// an error, and any other option is only a note.
void read_option(std::string_view arg, Options& options) {
  // The first matching spelling wins, and "-q=" cannot match "-querytype=mx" because the third
  // byte differs. An empty value such as "-type=" gives the unknown-type error, and a later type
  // option overwrites an earlier one.
  for (const std::string_view prefix : type_options) {
    if (!starts_with_ignoring_case(arg, prefix)) continue;
    const std::string_view value = arg.substr(prefix.size());
    options.type = dns::type_from_name(value);
    if (!options.type) options.error = "*** Unknown query type: " + ascii_safe(value);
    return;
  }
  // Any other dash argument is reported without its dash, so "-debug" gives "*** Invalid option:
  // debug", and parsing goes on.
  options.notes.push_back("*** Invalid option: " + ascii_safe(arg.substr(1)));
}

Parsed make_request(std::string_view name, std::optional<std::uint16_t> type,
                    std::string_view server) {
  Request req;
  req.shown_name = std::string(name);
  req.server = std::string(server);
  if (const auto address = parse_ipv4(name)) {
    // As nslookup does: a bare address means its in-addr.arpa name, and asking for its A record
    // means asking for its PTR record.
    req.query_name = reverse_name(*address);
    req.type = !type || *type == dns::rrtype::A ? dns::rrtype::PTR : *type;
    req.style = !type || *type == dns::rrtype::A ? Style::reverse : Style::records;
    return Parsed{std::move(req), {}, {}};
  }
  // Any name that is not an address is checked before anything is sent, and the message names the
  // limit it broke.
  if (const auto e = dns::check_name(name); e != dns::NameError::none) {
    return failure("*** Invalid domain name: " + ascii_safe(name) + " (" +
                   std::string(name_problem(e)) + ")");
  }
  req.query_name = std::string(name);
  req.type = type.value_or(dns::rrtype::A);
  // A and AAAA get the Name/Address layout; every other type gets record lines.
  const bool address = req.type == dns::rrtype::A || req.type == dns::rrtype::AAAA;
  req.style = address ? Style::address : Style::records;
  return Parsed{std::move(req), {}, {}};
}

// NAME [SERVER]: the server only as a dotted IPv4 address, as this stand-in looks no name up.
Parsed read_words(std::span<const std::string_view> words, std::optional<std::uint16_t> type) {
  // words[0] is the name. A second word is the server and must parse as dotted IPv4, and a third
  // word is named in the error.
  if (words.empty()) return failure("Usage: nslookup [-type=TYPE] NAME [SERVER]");
  if (words.size() > 2) return failure("*** Too many arguments: " + ascii_safe(words[2]));
  const std::string_view server = words.size() == 2 ? words[1] : std::string_view{};
  if (words.size() == 2 && !parse_ipv4(server)) {
    return failure(cannot_find_server(server));
  }
  return make_request(words[0], type, server);
}

std::string rcode_text(std::uint8_t rcode) {
  switch (rcode) {
    case dns::rcode::format_error: return "Format error";
    case dns::rcode::server_failure: return "Server failed";
    case dns::rcode::name_error: return "Non-existent domain";
    case dns::rcode::not_implemented: return "Not implemented";
    case dns::rcode::refused: return "Query refused";
    // A code without its own text is shown as its number, so 9 gives "Error code 9".
    default: return "Error code " + std::to_string(rcode);
  }
}

// What one reply is read against: the request, the server's name for the messages and the
// language they are worded in.
struct Context {
  // A reference, so a Context must not outlive the Request it was built from.
  const Request& request;
  std::string_view server_name;
  Language language;
};

void add_cannot_find(Report& report, const Context& c, std::string_view why) {
  // The shown name is passed through ascii_safe before it goes into the phrase; the line goes to
  // stderr and the exit code becomes 1.
  report.line(Stream::err, say(c.language, Phrase::cannot_find,
                               {c.server_name, ascii_safe(c.request.shown_name), why}));
  report.exit_code = 1;
}

void add_list(Report& report, std::string_view one, std::string_view several,
              const std::vector<std::string>& items) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string_view lead = i > 0 ? "\t  " : items.size() > 1 ? several : one;
    report.line(Stream::out, std::string(lead) + items[i]);
  }
}

void add_non_authoritative(Report& report, const Context& c, const dns::Message& m) {
  // The notice goes to stderr, apart from the answer lines on stdout.
  if (!m.header.aa) report.line(Stream::err, say(c.language, Phrase::non_authoritative));
}

// The name asked about as the server spells it in its question, else as it was sent.
std::string asked_name(const Request& request, const dns::Message& m) {
  // A question name arrives already escaped by the decoder. The query name is escaped here, with
  // its trailing dot dropped except for the root ".".
  if (!m.questions.empty()) return m.questions.front().name;
  std::string name = request.query_name;
  if (name.size() > 1 && name.ends_with('.')) name.pop_back();
  return ascii_safe(name);
}

void add_addresses(Report& report, const Context& c, const dns::Message& m) {
  const Request& request = c.request;
  std::vector<std::string> addresses;
  std::vector<std::string> aliases;
  std::string name;
  std::string alias_target;
  for (const auto& rec : m.answers) {
    // The first record of the asked type gives the shown name. Each CNAME owner is added to the
    // aliases, and only the last CNAME's target is kept.
    if (rec.type == request.type) {
      if (const auto* v4 = std::get_if<dns::Ipv4>(&rec.data)) addresses.push_back(format_ipv4(v4->bytes));
      if (const auto* v6 = std::get_if<dns::Ipv6>(&rec.data)) addresses.push_back(format_ipv6(v6->bytes));
      if (name.empty()) name = rec.name;
    } else if (const auto* target = std::get_if<dns::DomainName>(&rec.data);
               target && rec.type == dns::rrtype::CNAME) {
      aliases.push_back(rec.name);
      alias_target = target->name;
    }
  }
  // With no record of the type the name still shows, alone or as an alias's target.
  if (name.empty()) name = aliases.empty() ? asked_name(request, m) : alias_target;
  add_non_authoritative(report, c, m);
  report.line(Stream::out, say(c.language, Phrase::name, {name}));
  add_list(report, "Address:  ", "Addresses:  ", addresses);
  add_list(report, "Aliases:  ", "Aliases:  ", aliases);
  report.line(Stream::out, "");
  // The exit code is 0 even when no address came back, since the name line still prints.
  report.exit_code = 0;
}

void add_reverse(Report& report, const Context& c, const dns::Message& m) {
  // Only the first PTR answer is shown, and other record types are passed over. With none, the
  // lookup fails with "No answer".
  for (const auto& rec : m.answers) {
    const auto* target = std::get_if<dns::DomainName>(&rec.data);
    if (!target || rec.type != dns::rrtype::PTR) continue;
    add_non_authoritative(report, c, m);
    report.line(Stream::out, say(c.language, Phrase::name, {target->name}));
    // The parse result is dereferenced without a check. Reverse style comes only from
    // make_request's IPv4 branch, so shown_name is expected to parse here.
    report.line(Stream::out, "Address:  " + format_ipv4(*parse_ipv4(c.request.shown_name)));
    report.line(Stream::out, "");
    report.exit_code = 0;
    return;
  }
  add_cannot_find(report, c, "No answer");
}

void add_records(Report& report, const std::vector<dns::Record>& records) {
  for (const auto& rec : records) {
    if (rec.type != opt_pseudo_type) report.text(Stream::out, format_record(rec));
  }
}

// No record of the type: the zone's SOA from the authority section, in the SOA layout.
void add_no_records(Report& report, const Context& c, const dns::Message& m) {
  // SOA lines are gathered in a separate report first, so that when there are none only the
  // cannot-find line is written.
  Report soa;
  for (const auto& rec : m.authority) {
    if (rec.type == dns::rrtype::SOA) soa.text(Stream::out, format_record(rec));
  }
  if (soa.chunks().empty()) return add_cannot_find(report, c, "No answer");
  add_non_authoritative(report, c, m);
  report.text(Stream::out, soa.all(Stream::out));
  report.exit_code = 0;
}

void add_record_lines(Report& report, const Context& c, const dns::Message& m) {
  // An empty answer section falls back to the SOA records of the authority section.
  if (m.answers.empty()) return add_no_records(report, c, m);
  add_non_authoritative(report, c, m);
  add_records(report, m.answers);
  // nslookup shows the servers and addresses that came with the answer after a blank line.
  Report extra;
  add_records(extra, m.authority);
  add_records(extra, m.additional);
  // The blank line is written only when at least one authority or additional record was printed.
  if (!extra.chunks().empty()) {
    report.line(Stream::out, "");
    report.text(Stream::out, extra.all(Stream::out));
  }
  report.exit_code = 0;
}

// A quote or backslash gets a leading backslash, and other bytes outside 0x20–0x7e become \DDD
// through ascii_safe. The bytes '"', 0 and 0xff print as a tab then "\"\000\255".
std::string txt_string(std::string_view bytes) {
  std::string out = "\t\"";
  for (const char c : bytes) {
    if (c == '"' || c == '\\') out += '\\';
    out += ascii_safe(std::string_view(&c, 1));
  }
  return out + "\"";
}

// The owner line, then seven fields on tab-led lines. The four timers show their seconds plus the
// breakdown from format_seconds.
std::string soa_lines(const dns::Record& rec, const dns::Soa& soa) {
  std::string s = rec.name + std::string(crlf);
  s += "\tprimary name server = " + soa.mname + std::string(crlf);
  s += "\tresponsible mail addr = " + soa.rname + std::string(crlf);
  s += "\tserial  = " + std::to_string(soa.serial) + std::string(crlf);
  s += "\trefresh = " + format_seconds(soa.refresh) + std::string(crlf);
  s += "\tretry   = " + format_seconds(soa.retry) + std::string(crlf);
  s += "\texpire  = " + format_seconds(soa.expire) + std::string(crlf);
  s += "\tdefault TTL = " + format_seconds(soa.minimum) + std::string(crlf);
  return s;
}

std::string txt_lines(const dns::Record& rec, const dns::Txt& txt) {
  // The heading is followed by an empty line, then one quoted line for each string.
  std::string s = rec.name + "\ttext =" + std::string(crlf) + std::string(crlf);
  for (const auto& str : txt.strings) s += txt_string(str) + std::string(crlf);
  return s;
}

// Unknown types use the generic \# form: type 99 with bytes 1, 2, 3 gives "TYPE99 = \# 3 010203".
// Empty RDATA gives "\# 0" with no trailing space.
std::string raw_line(const dns::Record& rec, const dns::Raw& raw) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string s = rec.name + "\tTYPE" + std::to_string(rec.type) + " = \\# " +
                  std::to_string(raw.bytes.size());
  if (!raw.bytes.empty()) s += ' ';
  for (const std::uint8_t b : raw.bytes) {
    // The high nibble first, then the low nibble, two lower-case hex digits per byte.
    s += hex[b >> 4];
    s += hex[b & 0xf];
  }
  return s + std::string(crlf);
}

std::string name_line(const dns::Record& rec, const dns::DomainName& n) {
  std::string_view label = "name = ";
  // PTR, and any other type carrying one name, keeps the label "name = ".
  if (rec.type == dns::rrtype::NS) label = "nameserver = ";
  if (rec.type == dns::rrtype::CNAME) label = "canonical name = ";
  return rec.name + '\t' + std::string(label) + n.name + std::string(crlf);
}

std::string unit(std::uint32_t count, std::string_view one, std::string_view several) {
  // unit(1, "hour", "hours") gives "1 hour"; unit(7, "day", "days") gives "7 days".
  return std::to_string(count) + ' ' + std::string(count == 1 ? one : several);
}

struct Server {
  std::array<std::uint8_t, 4> address;
  std::string shown;  // as given, for the header
  std::string name;   // from its PTR record, or "UnKnown"
};

// Used for failures before any query: one stderr line, and exit code 1.
int fail(const Io& io, std::string_view message) {
  Report r;
  r.line(Stream::err, message);
  io.emit(r);
  return 1;
}

// One try: over UDP, and once more over TCP when the reply says it was cut short.
std::optional<Bytes> ask_once(const Io& io, const std::array<std::uint8_t, 4>& server,
                              std::span<const std::uint8_t> query) {
  auto reply = io.udp(server, query);
  // Only the TC bit of the UDP reply is read. When it is set, the TCP result replaces that reply,
  // so a TCP attempt that returns nothing leaves this try with no reply.
  if (reply && dns::decode(*reply).message.header.tc) reply = io.tcp(server, query);
  return reply;
}

// Up to `attempts` tries, with the time-out notice after each one that got nothing.
std::optional<Bytes> ask(const Io& io, const std::array<std::uint8_t, 4>& server,
                         std::span<const std::uint8_t> query, int attempts) {
  // Each try that got nothing prints its notice at once through io.emit, before the next try. With
  // attempts at 0, nothing is sent and nothing is printed.
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (auto reply = ask_once(io, server, query)) return reply;
    Report notice;
    add_timeout_notice(notice);
    io.emit(notice);
  }
  return std::nullopt;
}

// Windows' nslookup first asks the server for the PTR record of its own address.
std::string look_up_server_name(const Io& io, const std::array<std::uint8_t, 4>& server) {
  // This query uses io.first_id, and the main query uses the next id.
  const Bytes query = dns::encode_query(io.first_id, reverse_name(server), dns::rrtype::PTR);
  const auto reply = ask(io, server, query, server_name_tries);
  // The decoded reply is passed on even when it carries a decode error, so the records read before
  // the error still count.
  return reply ? server_name_from(dns::decode(*reply)) : std::string(unknown_server);
}

int look_up(const Request& request, Server server, const Io& io) {
  // The name lookup, with any time-out notices it prints, comes before the server header. The
  // header is emitted before the main query, so that query's notices follow it.
  server.name = look_up_server_name(io, server.address);
  Report header;
  add_server_header(header, io.language, server.name, server.shown);
  io.emit(header);
  // The cast wraps, so a first_id of 0xffff gives id 0.
  const auto id = static_cast<std::uint16_t>(io.first_id + 1);
  const Bytes query = dns::encode_query(id, request.query_name, request.type);
  Report r;
  // Any reply that came back is rendered, error replies included; only the lack of any reply gives
  // the time-out line.
  if (const auto reply = ask(io, server.address, query, tries)) {
    add_response(r, io.language, request, dns::decode(*reply), server.name);
  } else {
    add_timed_out(r, io.language, server.name);
  }
  io.emit(r);
  return r.exit_code;
}

}  // namespace

std::optional<std::array<std::uint8_t, 4>> parse_ipv4(std::string_view text) {
  std::array<std::uint8_t, 4> a{};
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::size_t dot = text.find('.');
    const std::string_view part = text.substr(0, dot);
    // A dot must follow each of the first three parts and must not follow the fourth.
    if (part.empty() || part.size() > 3 || (i < 3) != (dot != std::string_view::npos)) {
      return std::nullopt;
    }
    unsigned value = 0;
    for (const char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 255) return std::nullopt;
    a[i] = static_cast<std::uint8_t>(value);
    text = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  }
  return a;
}

std::string reverse_name(const std::array<std::uint8_t, 4>& a) {
  return std::to_string(a[3]) + '.' + std::to_string(a[2]) + '.' + std::to_string(a[1]) + '.' +
         std::to_string(a[0]) + ".in-addr.arpa";
}

// Arguments without a leading '-' are words. Options are read in order, and an unknown type stops
// the scan, so later arguments are never looked at. Notes are carried on the result even when
// parsing fails.
Parsed parse_command_line(std::span<const std::string_view> args) {
  Options options;
  std::vector<std::string_view> words;
  for (const std::string_view arg : args) {
    if (!arg.starts_with('-')) {
      words.push_back(arg);
      continue;
    }
    read_option(arg, options);
    if (!options.error.empty()) break;
  }
  Parsed parsed = options.error.empty() ? read_words(words, options.type) : failure(options.error);
  parsed.notes = std::move(options.notes);
  return parsed;
}

void Report::text(Stream stream, std::string_view text) {
  // Consecutive text for the same stream joins one chunk, so chunks alternate streams and keep the
  // order in which the two were written.
  if (!chunks_.empty() && chunks_.back().stream == stream) {
    chunks_.back().text += text;
  } else {
    chunks_.push_back(Chunk{stream, std::string(text)});
  }
}

void Report::line(Stream stream, std::string_view text) {
  this->text(stream, std::string(text) + std::string(crlf));
}

// Only that stream's text, in order; where it sat among the other stream's chunks is lost.
std::string Report::all(Stream stream) const {
  std::string s;
  for (const auto& c : chunks_) {
    if (c.stream == stream) s += c.text;
  }
  return s;
}

// A non-zero RCODE gives the unknown name; otherwise the first PTR answer's target, and the
// unknown name if there is none. The decode error is not checked, so records kept before an error
// still count.
std::string server_name_from(const dns::Decoded& reply) {
  const dns::Message& m = reply.message;
  if (m.header.rcode != dns::rcode::no_error) return std::string(unknown_server);
  for (const auto& rec : m.answers) {
    const auto* target = std::get_if<dns::DomainName>(&rec.data);
    if (target && rec.type == dns::rrtype::PTR) return target->name;
  }
  return std::string(unknown_server);
}

Language language_for(std::uint16_t ui_language) {
  // A language id: the primary language in the low 10 bits, the sublanguage above them.
  constexpr std::uint16_t chinese = 0x04;
  constexpr std::uint16_t prc = 0x02;        // zh-CN
  constexpr std::uint16_t singapore = 0x04;  // zh-SG, Simplified characters too
  const auto primary = static_cast<std::uint16_t>(ui_language & 0x3ff);
  const auto sub = static_cast<std::uint16_t>(ui_language >> 10);
  // 0x0804 has primary 0x004 and sub 0x02, so it is Simplified Chinese, as is 0x1004 with sub 4.
  // 0x0404 has sub 1 and gets English.
  const bool simplified = primary == chinese && (sub == prc || sub == singapore);
  return simplified ? Language::chinese_simplified : Language::english;
}

void add_server_header(Report& report, Language language, std::string_view server_name,
                       std::string_view server_address) {
  // Three lines: the server's name in the chosen language, its address as given, then a blank
  // line.
  report.line(Stream::out, say(language, Phrase::server, {server_name}));
  report.line(Stream::out, "Address:  " + ascii_safe(server_address));
  report.line(Stream::out, "");
}

void add_timeout_notice(Report& report) {
  // In English in either language, on stdout, and with no exit code set.
  report.line(Stream::out, "DNS request timed out.");
  report.line(Stream::out, "    timeout was " + std::to_string(timeout_seconds) + " seconds.");
}

void add_timed_out(Report& report, Language language, std::string_view server_name) {
  // Goes to stderr and sets exit code 1.
  report.line(Stream::err, say(language, Phrase::timed_out, {server_name}));
  report.exit_code = 1;
}

void add_response(Report& report, Language language, const Request& request,
                  const dns::Decoded& response, std::string_view server_name) {
  const Context c{request, server_name, language};
  const dns::Message& m = response.message;
  // The server's error code wins over a decode error unless the header itself is missing. A reply
  // with RCODE 3 prints "Non-existent domain" even when its records were cut short.
  if (response.error != dns::DecodeError::short_header && m.header.rcode != dns::rcode::no_error) {
    return add_cannot_find(report, c, rcode_text(m.header.rcode));
  }
  // Any other decode error, truncation included, sets aside the records that were read and shows
  // the error's description instead.
  if (response.error != dns::DecodeError::none) {
    return add_cannot_find(report, c,
                           "Unparsable reply (" + std::string(describe(response.error)) + ")");
  }
  // Every Style has a case, and each writer sets the exit code.
  switch (request.style) {
    case Style::address: return add_addresses(report, c, m);
    case Style::reverse: return add_reverse(report, c, m);
    case Style::records: return add_record_lines(report, c, m);
  }
}

int run(std::span<const std::string_view> args, const Io& io) {
  const Parsed parsed = parse_command_line(args);
  Report first;
  // Notes and the parse error go out together in one report before any lookup, so a bad command
  // still shows its notes.
  for (const auto& note : parsed.notes) first.line(Stream::err, note);
  if (!parsed.request) first.line(Stream::err, parsed.error);
  if (!first.chunks().empty()) io.emit(first);
  if (!parsed.request) return 1;
  const std::string server =
      parsed.request->server.empty() ? io.system_server() : parsed.request->server;
  const auto address = parse_ipv4(server);
  if (!address) return fail(io, cannot_find_server(server));
  return look_up(*parsed.request, Server{*address, server, ""}, io);
}

// Stderr text, and stdout when unbuffered, is written at once. Buffered stdout builds up and
// leaves only in blocks of exactly stdout_buffer_size, so stderr text can appear ahead of stdout
// text written earlier. Text of 2.5 blocks gives two writes and keeps half a block.
void Output::emit(const Report& report) {
  for (const auto& chunk : report.chunks()) {
    if (chunk.stream == Stream::err || !buffered_) {
      write_(chunk.stream, chunk.text);
      continue;
    }
    pending_ += chunk.text;
    while (pending_.size() >= stdout_buffer_size) {
      write_(Stream::out, std::string_view(pending_).substr(0, stdout_buffer_size));
      pending_.erase(0, stdout_buffer_size);
    }
  }
}

// Writes the tail that is shorter than a block. Without this call that tail is never written,
// since emit writes only full blocks.
void Output::flush() {
  if (!pending_.empty()) write_(Stream::out, pending_);
  pending_.clear();
}

// Chooses by the decoded alternative, not by rec.type. Six alternatives are tested first, so
// std::get is reached only for Raw.
std::string format_record(const dns::Record& rec) {
  const std::string lead = rec.name + '\t';
  if (const auto* a = std::get_if<dns::Ipv4>(&rec.data)) {
    return lead + "internet address = " + format_ipv4(a->bytes) + std::string(crlf);
  }
  if (const auto* a = std::get_if<dns::Ipv6>(&rec.data)) {
    return lead + "AAAA IPv6 address = " + format_ipv6(a->bytes) + std::string(crlf);
  }
  if (const auto* n = std::get_if<dns::DomainName>(&rec.data)) return name_line(rec, *n);
  if (const auto* mx = std::get_if<dns::Mx>(&rec.data)) {
    return lead + "MX preference = " + std::to_string(mx->preference) +
           ", mail exchanger = " + mx->exchange + std::string(crlf);
  }
  if (const auto* soa = std::get_if<dns::Soa>(&rec.data)) return soa_lines(rec, *soa);
  if (const auto* txt = std::get_if<dns::Txt>(&rec.data)) return txt_lines(rec, *txt);
  return raw_line(rec, std::get<dns::Raw>(rec.data));
}

std::string format_ipv4(const std::array<std::uint8_t, 4>& a) {
  return std::to_string(a[0]) + '.' + std::to_string(a[1]) + '.' + std::to_string(a[2]) + '.' +
         std::to_string(a[3]);
}

// RFC 5952: lower-case hex, no leading zeros, the longest run of two or more zero groups (the
// first of equal runs) as "::", and an IPv4-mapped address with its IPv4 part dotted.
std::string format_ipv6(const std::array<std::uint8_t, 16>& a) {
  std::array<unsigned, 8> g{};
  // Eight 16-bit groups, each built from a pair of bytes with the first as the high byte.
  for (std::size_t i = 0; i < g.size(); ++i) g[i] = static_cast<unsigned>(a[2 * i] << 8 | a[2 * i + 1]);
  const bool mapped = g[0] == 0 && g[1] == 0 && g[2] == 0 && g[3] == 0 && g[4] == 0 && g[5] == 0xffff;
  if (mapped) return "::ffff:" + format_ipv4({a[12], a[13], a[14], a[15]});
  // best_len starts at 1 and must be beaten strictly, so a single zero group is never shortened
  // and the first of equal runs wins. 2001:db8:0:0:1:0:0:1 gives "2001:db8::1:0:0:1".
  std::size_t best = g.size(), best_len = 1;
  for (std::size_t i = 0; i < g.size();) {
    std::size_t j = i;
    while (j < g.size() && g[j] == 0) ++j;
    if (j - i > best_len) best = i, best_len = j - i;
    // Steps one group past a non-zero group, or past the whole zero run just measured.
    i = j == i ? i + 1 : j;
  }
  std::string s;
  for (std::size_t i = 0; i < g.size(); ++i) {
    if (i == best) {
      s += "::";
      i += best_len - 1;
      continue;
    }
    // No colon is added at the start or right after "::", so all zeros give "::" and a final 1
    // alone gives "::1".
    if (!s.empty() && !s.ends_with(':')) s += ':';
    char buf[8];
    std::snprintf(buf, sizeof buf, "%x", g[i]);
    s += buf;
  }
  return s;
}

// Zero parts are left out: 90061 gives "90061 (1 day 1 hour 1 min 1 sec)", 604800 gives "604800 (7
// days)", and 0 gives "0 (0 secs)".
std::string format_seconds(std::uint32_t seconds) {
  const std::uint32_t parts[] = {seconds / 86400, seconds / 3600 % 24, seconds / 60 % 60,
                                 seconds % 60};
  static constexpr std::string_view ones[] = {"day", "hour", "min", "sec"};
  static constexpr std::string_view manies[] = {"days", "hours", "mins", "secs"};
  std::string words;
  for (std::size_t i = 0; i < std::size(parts); ++i) {
    if (parts[i] == 0) continue;
    if (!words.empty()) words += ' ';
    words += unit(parts[i], ones[i], manies[i]);
  }
  if (words.empty()) words = "0 secs";
  return std::to_string(seconds) + " (" + words + ")";
}

std::string ascii_safe(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    // Keeps bytes 0x20 through 0x7e, space and backslash included. Any other byte becomes a
    // backslash and three decimal digits, so 0xe9 gives "\233".
    if (b >= 0x20 && b <= 0x7e) {
      out += c;
      continue;
    }
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\%03u", static_cast<unsigned>(b));
    out += buf;
  }
  return out;
}

}  // namespace dravelo::nslookup
