#include "nslookup-standin/nslookup_cli.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace dravelo::nslookup;
namespace dns = dravelo::dns;

// Lets a case pass a braced list: the vector converts to the span that parse_command_line takes
// and lives until the call returns.
Parsed parse(std::vector<std::string_view> args) { return parse_command_line(args); }

// The option may come before or after the name, its spelling ignores case, and -querytype, -q and
// -qt mean -type. The last -type given wins, and a trailing dot stays in the name. A and AAAA get
// the address style and every other type the records style. A bare IPv4 address asked for with no
// type, or with -type=A, becomes a PTR query in the reverse style. Any other explicit type keeps
// the records style but still asks for the in-addr.arpa name.
TEST(ParseCommandLine, RequestsTheToolMakes) {
  const struct {
    std::vector<std::string_view> args;
    std::string query_name;
    std::uint16_t type;
    Style style;
    std::string server;
  } cases[] = {
      {{"-type=MX", "dravelo.test", "127.0.0.1"}, "dravelo.test", dns::rrtype::MX, Style::records,
       "127.0.0.1"},
      {{"-type=mx", "dravelo.test", "127.0.0.1"}, "dravelo.test", dns::rrtype::MX, Style::records,
       "127.0.0.1"},
      {{"-TYPE=Cname", "www.dravelo.test"}, "www.dravelo.test", dns::rrtype::CNAME,
       Style::records, ""},
      {{"-querytype=ns", "dravelo.test"}, "dravelo.test", dns::rrtype::NS, Style::records, ""},
      {{"-q=txt", "dravelo.test"}, "dravelo.test", dns::rrtype::TXT, Style::records, ""},
      {{"-qt=MX", "dravelo.test"}, "dravelo.test", dns::rrtype::MX, Style::records, ""},
      {{"dravelo.test"}, "dravelo.test", dns::rrtype::A, Style::address, ""},
      {{"dravelo.test", "10.0.0.1"}, "dravelo.test", dns::rrtype::A, Style::address, "10.0.0.1"},
      {{"-type=AAAA", "dravelo.test"}, "dravelo.test", dns::rrtype::AAAA, Style::address, ""},
      {{"dravelo.test", "-type=txt"}, "dravelo.test", dns::rrtype::TXT, Style::records, ""},
      {{"-type=a", "-type=soa", "dravelo.test"}, "dravelo.test", dns::rrtype::SOA,
       Style::records, ""},
      {{"dravelo.test."}, "dravelo.test.", dns::rrtype::A, Style::address, ""},
      // A bare address is looked up by its in-addr.arpa name.
      {{"127.0.0.1", "127.0.0.1"}, "1.0.0.127.in-addr.arpa", dns::rrtype::PTR, Style::reverse,
       "127.0.0.1"},
      {{"-type=A", "192.0.2.10"}, "10.2.0.192.in-addr.arpa", dns::rrtype::PTR, Style::reverse,
       ""},
      {{"-type=PTR", "192.0.2.10"}, "10.2.0.192.in-addr.arpa", dns::rrtype::PTR,
       Style::records, ""},
      {{"-type=NS", "192.0.2.10"}, "10.2.0.192.in-addr.arpa", dns::rrtype::NS, Style::records,
       ""},
      {{"-type=PTR", "10.2.0.192.in-addr.arpa"}, "10.2.0.192.in-addr.arpa", dns::rrtype::PTR,
       Style::records, ""},
      // Not four numbers of at most 255: a name like any other.
      {{"1.2.3"}, "1.2.3", dns::rrtype::A, Style::address, ""},
      {{"1.2.3.256"}, "1.2.3.256", dns::rrtype::A, Style::address, ""},
  };
  for (const auto& c : cases) {
    const Parsed p = parse(c.args);
    // The last argument labels a failing case; the empty guard keeps back() off an empty list.
    const std::string what = c.args.empty() ? "" : std::string(c.args.back());
    ASSERT_TRUE(p.request) << what << ": " << p.error;
    EXPECT_EQ(p.request->query_name, c.query_name) << what;
    EXPECT_EQ(p.request->type, c.type) << what;
    EXPECT_EQ(p.request->style, c.style) << what;
    EXPECT_EQ(p.request->server, c.server) << what;
  }
}

// Each case yields no request and exactly one error line. A missing name is a usage error even
// when an option was given, and a control byte in the type comes back escaped as \001.
TEST(ParseCommandLine, BadInputGetsOneLine) {
  // 64 'x' make a single label one byte over the 63-byte limit; the ".test" after it is a valid
  // second label.
  const std::string long_name = std::string(64, 'x') + ".test";
  const struct {
    std::vector<std::string_view> args;
    std::string message;
  } cases[] = {
      {{}, "Usage: nslookup [-type=TYPE] NAME [SERVER]"},
      {{"-type=MX"}, "Usage: nslookup [-type=TYPE] NAME [SERVER]"},
      {{"-type=ANY", "dravelo.test"}, "*** Unknown query type: ANY"},
      {{"-type=", "dravelo.test"}, "*** Unknown query type: "},
      {{"a..dravelo.test"}, "*** Invalid domain name: a..dravelo.test (empty label)"},
      {{".dravelo.test"}, "*** Invalid domain name: .dravelo.test (empty label)"},
      {{long_name}, "*** Invalid domain name: " + long_name + " (label longer than 63 bytes)"},
      {{"dravelo.test", "dns.example"}, "*** Can't find server address for 'dns.example':"},
      {{"dravelo.test", "127.0.0"}, "*** Can't find server address for '127.0.0':"},
      {{"dravelo.test", "::1"}, "*** Can't find server address for '::1':"},
      {{"dravelo.test", "127.0.0.1", "extra"}, "*** Too many arguments: extra"},
      {{"-type=\x01", "x"}, "*** Unknown query type: \\001"},
  };
  for (const auto& c : cases) {
    const Parsed p = parse(c.args);
    EXPECT_FALSE(p.request) << c.message;
    EXPECT_EQ(p.error, c.message);
  }
}

// "-type" without '=' is an invalid option, not a type, so the later -type=MX still applies.
// Several notes keep their order, and their bytes are escaped like the errors are.
TEST(ParseCommandLine, UnknownOptionsAreNotedAndTheLookupGoesOn) {
  const struct {
    std::vector<std::string_view> args;
    std::vector<std::string> notes;
    std::uint16_t type;
  } cases[] = {
      {{"-debug", "dravelo.test"}, {"*** Invalid option: debug"}, dns::rrtype::A},
      {{"-type", "-type=MX", "dravelo.test"}, {"*** Invalid option: type"}, dns::rrtype::MX},
      {{"-timeout=5", "dravelo.test", "-x\x01"},
       {"*** Invalid option: timeout=5", "*** Invalid option: x\\001"}, dns::rrtype::A},
      {{"-type=NS", "dravelo.test"}, {}, dns::rrtype::NS},
  };
  for (const auto& c : cases) {
    const Parsed p = parse(c.args);
    ASSERT_TRUE(p.request) << p.error;
    EXPECT_EQ(p.notes, c.notes);
    EXPECT_EQ(p.request->query_name, "dravelo.test");
    EXPECT_EQ(p.request->type, c.type);
  }
  // The notes come with an error too.
  const Parsed p = parse({"-debug", "dravelo.test", "dns.example"});
  // The bad server argument leaves no request, yet the note about -debug is still returned for
  // stderr.
  EXPECT_FALSE(p.request);
  EXPECT_EQ(p.notes, std::vector<std::string>{"*** Invalid option: debug"});
}

// Leading zeros read as decimal ("010" is 10). A trailing space, a hex part, a four-digit part, an
// empty part or a wrong number of parts all give nullopt.
TEST(ParseIpv4, DottedQuadsOnly) {
  EXPECT_EQ(parse_ipv4("127.0.0.1"), (std::array<std::uint8_t, 4>{127, 0, 0, 1}));
  EXPECT_EQ(parse_ipv4("255.255.255.255"), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
  EXPECT_EQ(parse_ipv4("010.0.0.1"), (std::array<std::uint8_t, 4>{10, 0, 0, 1}));
  for (const std::string_view bad : {"", "1.2.3", "1.2.3.4.5", "1.2.3.", ".1.2.3", "1..2.3",
                                     "256.1.1.1", "1.2.3.4 ", "1.2.3.0x1", "1.2.3.1000", "a.b.c.d"}) {
    EXPECT_EQ(parse_ipv4(bad), std::nullopt) << bad;
  }
}

// Class IN and a TTL of 300 are fixed, so the cases differ only in owner name, type and data.
dns::Record rec(std::string name, std::uint16_t type, dns::Rdata data) {
  return dns::Record{std::move(name), type, dns::class_in, 300, std::move(data)};
}

// TXT prints its header line, a blank line, then each string quoted on a tab-indented line, with
// quotes and backslashes escaped and other bytes as decimal \DDD (0x01 gives \001, 0xe9 gives
// \233). SOA puts each field on its own line with padded labels and format_seconds for the times.
// An unknown type such as 99 uses the generic "\# length hex" form, and empty data gives "\# 0"
// with no hex.
TEST(FormatRecord, EachTypeInNslookupsWording) {
  const struct {
    dns::Record record;
    std::string text;
  } cases[] = {
      {rec("dravelo.test", dns::rrtype::MX, dns::Mx{10, "mail.dravelo.test"}),
       "dravelo.test\tMX preference = 10, mail exchanger = mail.dravelo.test\r\n"},
      {rec("dravelo.test", dns::rrtype::NS, dns::DomainName{"ns1.dravelo.test"}),
       "dravelo.test\tnameserver = ns1.dravelo.test\r\n"},
      {rec("www.dravelo.test", dns::rrtype::CNAME, dns::DomainName{"dravelo.test"}),
       "www.dravelo.test\tcanonical name = dravelo.test\r\n"},
      {rec("1.0.0.127.in-addr.arpa", dns::rrtype::PTR, dns::DomainName{"localhost"}),
       "1.0.0.127.in-addr.arpa\tname = localhost\r\n"},
      {rec("ns1.dravelo.test", dns::rrtype::A, dns::Ipv4{{192, 0, 2, 53}}),
       "ns1.dravelo.test\tinternet address = 192.0.2.53\r\n"},
      {rec("ns1.dravelo.test", dns::rrtype::AAAA,
           dns::Ipv6{{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x53}}),
       "ns1.dravelo.test\tAAAA IPv6 address = 2001:db8::53\r\n"},
      {rec("dravelo.test", dns::rrtype::TXT, dns::Txt{{"v=spf1 -all"}}),
       "dravelo.test\ttext =\r\n\r\n\t\"v=spf1 -all\"\r\n"},
      {rec("dravelo.test", dns::rrtype::TXT, dns::Txt{{"one", "", "say \"hi\" \\ \x01\xe9"}}),
       "dravelo.test\ttext =\r\n\r\n\t\"one\"\r\n\t\"\"\r\n\t\"say \\\"hi\\\" \\\\ \\001\\233\"\r\n"},
      {rec("dravelo.test", dns::rrtype::SOA,
           dns::Soa{"ns1.dravelo.test", "hostmaster.dravelo.test", 2024010101, 3600, 900, 1209600,
                    300}),
       "dravelo.test\r\n"
       "\tprimary name server = ns1.dravelo.test\r\n"
       "\tresponsible mail addr = hostmaster.dravelo.test\r\n"
       "\tserial  = 2024010101\r\n"
       "\trefresh = 3600 (1 hour)\r\n"
       "\tretry   = 900 (15 mins)\r\n"
       "\texpire  = 1209600 (14 days)\r\n"
       "\tdefault TTL = 300 (5 mins)\r\n"},
      {rec("dravelo.test", 99, dns::Raw{{0x0a, 0xff}}), "dravelo.test\tTYPE99 = \\# 2 0aff\r\n"},
      {rec("dravelo.test", 99, dns::Raw{}), "dravelo.test\tTYPE99 = \\# 0\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_record(c.record), c.text);
}

// Only the longest run of zero groups becomes "::". In 2001:0:0:1:0:0:0:1 the three-group run wins
// over the two-group one, and when runs tie, as in 2001:db8:0:0:1:0:0:1, the first is taken. A
// lone zero group stays "0", leading zeros inside a group are dropped (0f00 gives f00), and an
// ::ffff: prefix shows its last four bytes dotted.
TEST(FormatIpv6, CompressesTheLongestZeroRun) {
  using A = std::array<std::uint8_t, 16>;
  const struct {
    A bytes;
    const char* text;
  } cases[] = {
      {A{}, "::"},
      {A{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, "::1"},
      {A{0xfe, 0x80}, "fe80::"},
      {A{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}, "2001:db8::1:0:0:1"},
      {A{0x20, 0x01, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}, "2001:0:0:1::1"},
      {A{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}, "2001:db8:0:1:1:1:1:1"},
      {A{0x20, 0x01, 0x0d, 0xb8, 0xab, 0xcd, 0x0f, 0x00, 0, 0x10, 0, 0, 0, 0, 0, 0},
       "2001:db8:abcd:f00:10::"},
      {A{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 192, 0, 2, 1}, "::ffff:192.0.2.1"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_ipv6(c.bytes), c.text);
}

// Units that are zero are skipped and a count of 1 takes the singular, while 0 alone still shows
// "0 secs". 90061 is 86400 + 3600 + 60 + 1. The largest uint32 gives 49710 days with 23295 seconds
// left, which is 6 hours, 28 mins and 15 secs, so no unit overflows.
TEST(FormatSeconds, LargestUnitsFirst) {
  const struct {
    std::uint32_t seconds;
    const char* text;
  } cases[] = {
      {0, "0 (0 secs)"},          {1, "1 (1 sec)"},
      {60, "60 (1 min)"},         {300, "300 (5 mins)"},
      {3600, "3600 (1 hour)"},    {7200, "7200 (2 hours)"},
      {5400, "5400 (1 hour 30 mins)"},
      {86400, "86400 (1 day)"},   {1209600, "1209600 (14 days)"},
      {90061, "90061 (1 day 1 hour 1 min 1 sec)"},
      {4294967295u, "4294967295 (49710 days 6 hours 28 mins 15 secs)"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_seconds(c.seconds), c.text);
}

// The name is copied into the query name before it is moved into shown_name, so both are equal.
// The server is always 127.0.0.1.
Request request(std::string name, std::uint16_t type, Style style) {
  const std::string query = name;
  return Request{std::move(name), query, type, style, "127.0.0.1"};
}

// A reply as decode would return it with no DecodeError: QR set, AA and rcode as asked, and the
// given answers with nothing in the other sections.
dns::Decoded reply(std::vector<dns::Record> answers, bool authoritative = true,
                   std::uint8_t rcode = dns::rcode::no_error) {
  dns::Decoded d;
  d.message.header.qr = true;
  d.message.header.aa = authoritative;
  d.message.header.rcode = rcode;
  d.message.answers = std::move(answers);
  return d;
}

// English, with the server shown as "UnKnown" unless a case names it.
Report render(const Request& req, const dns::Decoded& d, std::string_view server = "UnKnown") {
  Report r;
  add_response(r, Language::english, req, d, server);
  return r;
}

// Each reason follows "*** SERVER can't find SHOWN_NAME: " on stderr. Stdout stays empty and the
// exit code 1. An rcode with no name of its own is shown by number.
TEST(AddResponse, ErrorRcodesNameTheQueryOnStderr) {
  const struct {
    std::uint8_t rcode;
    const char* why;
  } cases[] = {
      {dns::rcode::name_error, "Non-existent domain"},
      {dns::rcode::server_failure, "Server failed"},
      {dns::rcode::refused, "Query refused"},
      {dns::rcode::format_error, "Format error"},
      {dns::rcode::not_implemented, "Not implemented"},
      {9, "Error code 9"},
  };
  const Request req = request("nowhere.dravelo.test", dns::rrtype::MX, Style::records);
  // The A record sent with each error checks that answers are ignored once the rcode is not
  // no_error.
  for (const auto& c : cases) {
    // Whatever else came back with the error is not shown.
    const Report r =
        render(req, reply({rec("x", dns::rrtype::A, dns::Ipv4{})}, false, c.rcode), "localhost");
    EXPECT_EQ(r.all(Stream::err),
              std::string("*** localhost can't find nowhere.dravelo.test: ") + c.why + "\r\n");
    EXPECT_EQ(r.all(Stream::out), "");
    EXPECT_EQ(r.exit_code, 1);
  }
}

// An empty answer in the records style prints the SOA from the authority section, headed by the
// zone, and skips the NS record. With no SOA the records style, and the reverse style even with
// one, report "No answer". The address style prints only the Name line and a blank line, taking
// the spelling from the reply's question when there is one.
TEST(AddResponse, NoRecordOfTheType) {
  const dns::Record soa = rec("dravelo.test", dns::rrtype::SOA,
                              dns::Soa{"ns1.dravelo.test", "hostmaster.dravelo.test", 7, 3600, 900,
                                       1209600, 300});
  const dns::Record ns = rec("dravelo.test", dns::rrtype::NS, dns::DomainName{"ns1.dravelo.test"});
  const std::string soa_block = format_record(soa);
  const struct {
    const char* what;
    Style style;
    std::uint16_t type;
    std::vector<dns::Record> authority;
    std::vector<dns::Question> questions;
    std::string out;
    std::string err;
  } cases[] = {
      {"MX: the zone's SOA, headed by the zone", Style::records, dns::rrtype::MX, {ns, soa},
       {}, soa_block, ""},
      {"TXT, no SOA to show", Style::records, dns::rrtype::TXT, {ns}, {}, "",
       "*** localhost can't find mail.dravelo.test: No answer\r\n"},
      {"AAAA: the name alone", Style::address, dns::rrtype::AAAA, {soa}, {},
       "Name:    mail.dravelo.test\r\n\r\n", ""},
      {"A: the name as the server spells it", Style::address, dns::rrtype::A, {},
       {{"MAIL.dravelo.test", dns::rrtype::A, dns::class_in}},
       "Name:    MAIL.dravelo.test\r\n\r\n", ""},
      {"a bare address with no PTR", Style::reverse, dns::rrtype::PTR, {soa}, {}, "",
       "*** localhost can't find mail.dravelo.test: No answer\r\n"},
  };
  for (const auto& c : cases) {
    dns::Decoded d = reply({});
    d.message.authority = c.authority;
    d.message.questions = c.questions;
    Request req = request("mail.dravelo.test", c.type, c.style);
    // With the trailing dot on query_name, the expected lines, which have none, show that the
    // printed name is not the query name as given.
    req.query_name = "mail.dravelo.test.";
    const Report r = render(req, d, "localhost");
    EXPECT_EQ(r.all(Stream::out), c.out) << c.what;
    EXPECT_EQ(r.all(Stream::err), c.err) << c.what;
    // Exit status 0 goes with an empty stderr and 1 with an error line; the table holds no other
    // pairing.
    EXPECT_EQ(r.exit_code, c.err.empty() ? 0 : 1) << c.what;
  }
}

// A non-authoritative empty answer still gets its stderr announcement as a chunk of its own, ahead
// of the SOA block on stdout.
TEST(AddResponse, NoRecordOfTheTypeFromACacheIsAnnouncedToo) {
  dns::Decoded d = reply({}, false);
  d.message.authority.push_back(rec("dravelo.test", dns::rrtype::SOA, dns::Soa{}));
  const Report r = render(request("dravelo.test", dns::rrtype::MX, Style::records), d);
  ASSERT_EQ(r.chunks().size(), 2u);
  EXPECT_EQ(r.chunks()[0], (Chunk{Stream::err, "Non-authoritative answer:\r\n"}));
  EXPECT_EQ(r.chunks()[1].text, format_record(d.message.authority[0]));
}

// A decode error wins over the records that were decoded before it. Its reason is printed in
// parentheses after "Unparsable reply".
TEST(AddResponse, UnparsableReplyIsAnError) {
  dns::Decoded d = reply({rec("dravelo.test", dns::rrtype::MX, dns::Mx{10, "mail"})});
  d.error = dns::DecodeError::pointer_loop;
  const Report r = render(request("dravelo.test", dns::rrtype::MX, Style::records), d);
  EXPECT_EQ(r.all(Stream::err),
            "*** UnKnown can't find dravelo.test: Unparsable reply (compression pointer loop)\r\n");
  EXPECT_EQ(r.exit_code, 1);
}

// Truncation stops decoding but leaves the header, so a failing rcode is reported rather than the
// decode error.
TEST(AddResponse, RcodeOfATruncatedReplyStillShows) {
  dns::Decoded d = reply({}, true, dns::rcode::server_failure);
  d.error = dns::DecodeError::truncated;
  EXPECT_EQ(render(request("a.test", dns::rrtype::A, Style::address), d).all(Stream::err),
            "*** UnKnown can't find a.test: Server failed\r\n");
}

// The CNAME chain is followed to its end: the Name is the owner of the A records. Two or more
// addresses use "Addresses:" with continuation lines starting "\t  ", and the aliases follow in
// the order of the chain.
TEST(AddResponse, AddressesAndAliases) {
  const dns::Decoded d = reply({
      rec("www.dravelo.test", dns::rrtype::CNAME, dns::DomainName{"web.dravelo.test"}),
      rec("web.dravelo.test", dns::rrtype::CNAME, dns::DomainName{"dravelo.test"}),
      rec("dravelo.test", dns::rrtype::A, dns::Ipv4{{192, 0, 2, 1}}),
      rec("dravelo.test", dns::rrtype::A, dns::Ipv4{{192, 0, 2, 2}}),
  });
  const Report r = render(request("www.dravelo.test", dns::rrtype::A, Style::address), d);
  EXPECT_EQ(r.all(Stream::out),
            "Name:    dravelo.test\r\n"
            "Addresses:  192.0.2.1\r\n"
            "\t  192.0.2.2\r\n"
            "Aliases:  www.dravelo.test\r\n"
            "\t  web.dravelo.test\r\n"
            "\r\n");
  EXPECT_EQ(r.all(Stream::err), "");
  EXPECT_EQ(r.exit_code, 0);
}

// Only records of the asked type are printed, and one address takes the singular "Address:". The
// Ipv6 data lists four bytes, so the other twelve are zero and print as 2001:db8::.
TEST(AddResponse, OneAddressAndOnlyTheAskedType) {
  const dns::Decoded d = reply({
      rec("dravelo.test", dns::rrtype::A, dns::Ipv4{{192, 0, 2, 1}}),
      rec("dravelo.test", dns::rrtype::AAAA, dns::Ipv6{{0x20, 0x01, 0x0d, 0xb8}}),
  });
  EXPECT_EQ(render(request("dravelo.test", dns::rrtype::AAAA, Style::address), d).all(Stream::out),
            "Name:    dravelo.test\r\nAddress:  2001:db8::\r\n\r\n");
  EXPECT_EQ(render(request("dravelo.test", dns::rrtype::A, Style::address), d).all(Stream::out),
            "Name:    dravelo.test\r\nAddress:  192.0.2.1\r\n\r\n");
}

// With no address the Name is the last CNAME target. The lookup still counts as a success.
TEST(AddResponse, AliasWithoutAddress) {
  const dns::Decoded d =
      reply({rec("www.dravelo.test", dns::rrtype::CNAME, dns::DomainName{"gone.dravelo.test"})});
  const Report r = render(request("www.dravelo.test", dns::rrtype::A, Style::address), d);
  EXPECT_EQ(r.all(Stream::out), "Name:    gone.dravelo.test\r\nAliases:  www.dravelo.test\r\n\r\n");
  EXPECT_EQ(r.exit_code, 0);
}

TEST(AddResponse, ReverseLookupShowsTheNameAndTheAddressTyped) {
  Request req = request("127.0.0.1", dns::rrtype::PTR, Style::reverse);
  req.query_name = "1.0.0.127.in-addr.arpa";
  const dns::Decoded d =
      reply({rec("1.0.0.127.in-addr.arpa", dns::rrtype::PTR, dns::DomainName{"localhost"})});
  const Report r = render(req, d);
  EXPECT_EQ(r.all(Stream::out), "Name:    localhost\r\nAddress:  127.0.0.1\r\n\r\n");
  EXPECT_EQ(r.exit_code, 0);
}

// The answers come first, then one blank line, then the authority and additional records together.
// Type 41 in the additional section is left out.
TEST(AddResponse, RecordsThenAuthorityAndAdditionalAfterABlankLine) {
  dns::Decoded d = reply({
      rec("dravelo.test", dns::rrtype::MX, dns::Mx{10, "mail.dravelo.test"}),
      rec("dravelo.test", dns::rrtype::MX, dns::Mx{20, "mail2.dravelo.test"}),
  });
  d.message.authority.push_back(rec("dravelo.test", dns::rrtype::NS, dns::DomainName{"ns1.dravelo.test"}));
  d.message.additional.push_back(rec("mail.dravelo.test", dns::rrtype::A, dns::Ipv4{{192, 0, 2, 25}}));
  d.message.additional.push_back(rec("", 41, dns::Raw{}));  // EDNS: not shown
  const Report r = render(request("dravelo.test", dns::rrtype::MX, Style::records), d);
  EXPECT_EQ(r.all(Stream::out),
            "dravelo.test\tMX preference = 10, mail exchanger = mail.dravelo.test\r\n"
            "dravelo.test\tMX preference = 20, mail exchanger = mail2.dravelo.test\r\n"
            "\r\n"
            "dravelo.test\tnameserver = ns1.dravelo.test\r\n"
            "mail.dravelo.test\tinternet address = 192.0.2.25\r\n");
  EXPECT_EQ(r.exit_code, 0);
}

// The announcement is a separate stderr chunk before any stdout, so it keeps its place when Output
// reorders the streams.
TEST(AddResponse, NonAuthoritativeAnswerIsAnnouncedOnStderrFirst) {
  const dns::Decoded d = reply({rec("dravelo.test", dns::rrtype::NS, dns::DomainName{"ns1.dravelo.test"})},
                               false);
  const Report r = render(request("dravelo.test", dns::rrtype::NS, Style::records), d);
  ASSERT_EQ(r.chunks().size(), 2u);
  EXPECT_EQ(r.chunks()[0], (Chunk{Stream::err, "Non-authoritative answer:\r\n"}));
  EXPECT_EQ(r.chunks()[1], (Chunk{Stream::out, "dravelo.test\tnameserver = ns1.dravelo.test\r\n"}));
  // An authoritative answer has no such line.
  EXPECT_EQ(render(request("dravelo.test", dns::rrtype::NS, Style::records),
                   reply(d.message.answers, true)).all(Stream::err), "");
}

// The notices go to stdout, one per call, with timeout_seconds in the wording. The final message
// goes to stderr, and exit_code keeps its starting value of 1.
TEST(Messages, HeaderTimeoutAndTimedOut) {
  Report r;
  add_server_header(r, Language::english, "localhost", "127.0.0.1");
  add_timeout_notice(r);
  add_timeout_notice(r);
  add_timed_out(r, Language::english, "localhost");
  EXPECT_EQ(r.all(Stream::out),
            "Server:  localhost\r\n"
            "Address:  127.0.0.1\r\n"
            "\r\n"
            "DNS request timed out.\r\n"
            "    timeout was 2 seconds.\r\n"
            "DNS request timed out.\r\n"
            "    timeout was 2 seconds.\r\n");
  EXPECT_EQ(r.all(Stream::err), "*** Request to localhost timed-out\r\n");
  EXPECT_EQ(r.exit_code, 1);
}

// The PTR target is found even after a CNAME. A CNAME alone, an empty answer, or any error rcode
// gives "UnKnown", even when a PTR record came back.
TEST(ServerName, ThePtrTargetOrUnKnown) {
  const auto ptr = rec("1.0.0.127.in-addr.arpa", dns::rrtype::PTR, dns::DomainName{"localhost"});
  const auto alias = rec("1.0.0.127.in-addr.arpa", dns::rrtype::CNAME,
                         dns::DomainName{"1.0/24.0.0.127.in-addr.arpa"});
  const struct {
    dns::Decoded reply;
    const char* name;
  } cases[] = {
      {reply({ptr}), "localhost"},
      {reply({alias, ptr}), "localhost"},
      {reply({alias}), "UnKnown"},
      {reply({}), "UnKnown"},
      {reply({ptr}, true, dns::rcode::server_failure), "UnKnown"},
      {reply({}, true, dns::rcode::name_error), "UnKnown"},
  };
  for (const auto& c : cases) EXPECT_EQ(server_name_from(c.reply), c.name);
}

// What a server on 127.0.0.1 does with each query the fake network sees, in order.
enum class Net { silent, localhost, nxdomain, address, cached, truncated };

// Each label is written as a length byte and its bytes, and a zero byte ends the name: "ab.c"
// gives 2 'a' 'b' 1 'c' 0. find returns npos on the last label, so min clamps it to the rest of
// the name. remove_prefix is clamped too, so a trailing dot ends the loop instead of running past
// the end.
Bytes wire_name(std::string_view name) {
  Bytes out;
  while (!name.empty()) {
    const std::size_t dot = std::min(name.find('.'), name.size());
    out.push_back(static_cast<std::uint8_t>(dot));
    out.insert(out.end(), name.begin(), name.begin() + static_cast<std::ptrdiff_t>(dot));
    name.remove_prefix(std::min(dot + 1, name.size()));
  }
  out.push_back(0);
  return out;
}

// The query turned into its reply: QR set, AA too unless it comes from a cache, the rcode, and
// at most one answer whose owner points at the question.
std::optional<Bytes> serve(Net net, std::span<const std::uint8_t> query) {
  // No reply at all, which the caller treats as a try that timed out.
  if (net == Net::silent) return std::nullopt;
  // Starting from the query keeps its id, counts and question, so the reply matches what was
  // asked.
  Bytes r(query.begin(), query.end());
  const int aa = net == Net::cached ? 0 : 0x04;
  // Flag byte: QR 0x80, AA 0x04 unless cached, TC 0x02 when truncated, and the query's RD bit
  // kept. The next byte, set below, holds the rcode in its low bits with every other bit cleared.
  r[2] = static_cast<std::uint8_t>(0x80 | aa | (net == Net::truncated ? 0x02 : 0) | (r[2] & 0x01));
  r[3] = net == Net::nxdomain ? dns::rcode::name_error : dns::rcode::no_error;
  Bytes rdata = net == Net::localhost ? wire_name("localhost") : Bytes{192, 0, 2, 1};
  // NXDOMAIN and truncated replies carry no answer, so the answer count stays as the query sent
  // it.
  if (net == Net::nxdomain || net == Net::truncated) return r;
  const std::uint16_t type = net == Net::localhost ? dns::rrtype::PTR : dns::rrtype::A;
  // The low byte of the answer count; the query is taken to have no answers of its own.
  r[7] = 1;
  // The owner is the compression pointer 0xc00c to offset 12, where the question name starts after
  // the 12-byte header. Then come the type, class IN, a TTL of 0x0000012c (300) and a one-byte
  // rdata length, which is enough for both payloads.
  const Bytes head{0xc0, 0x0c, 0, static_cast<std::uint8_t>(type), 0, 1, 0, 0, 1, 0x2c, 0,
                   static_cast<std::uint8_t>(rdata.size())};
  r.insert(r.end(), head.begin(), head.end());
  r.insert(r.end(), rdata.begin(), rdata.end());
  return r;
}

struct FakeNet {
  std::vector<Net> udp;  // one for each UDP try, in order; silent after the last
  std::vector<Net> tcp;
  std::vector<dns::Decoded> sent;  // every query, as decoded
  Report printed;                  // everything emitted, adjacent chunks of a stream joined
  Language language = Language::english;

  // Both exchanges and emit capture this, so the FakeNet must outlive the returned Io and stay
  // where it is. The udp and tcp scripts are consumed from the front as each try is made.
  Io io() {
    const auto next = [this](std::vector<Net>& script) {
      return [this, &script](const std::array<std::uint8_t, 4>& server,
                             std::span<const std::uint8_t> query) {
        EXPECT_EQ(server, (std::array<std::uint8_t, 4>{127, 0, 0, 1}));
        sent.push_back(dns::decode(query));
        // Once a script runs out, every further try is silent, which is how the time-out cases are
        // built.
        const Net net = script.empty() ? Net::silent : script.front();
        if (!script.empty()) script.erase(script.begin());
        return serve(net, query);
      };
    };
    return Io{next(udp), next(tcp), [] { return std::string("127.0.0.1"); },
              [this](const Report& r) {
                // The expected chunk lists assume that neighbouring chunks of one stream arrive
                // merged, so grouping across emits is not what these checks test.
                for (const auto& c : r.chunks()) printed.text(c.stream, c.text);
              },
              0x4000, language};
  }
};

const std::string kHeaderLocalhost = "Server:  localhost\r\nAddress:  127.0.0.1\r\n\r\n";
const std::string kHeaderUnknown = "Server:  UnKnown\r\nAddress:  127.0.0.1\r\n\r\n";
// Printed once for each try that got no reply, including the single server-name query.
const std::string kNotice = "DNS request timed out.\r\n    timeout was 2 seconds.\r\n";
const std::string kAnswer = "Name:    dravelo.test\r\nAddress:  192.0.2.1\r\n\r\n";

// Queries are one server-name PTR query plus up to two UDP tries, and each truncated UDP reply
// adds a TCP try. A silent server gives 1 + 2 = 3 queries, with the first notice printed before
// the header because the PTR query failed first. Two truncated replies with silent TCP give 1 + 2
// × 2 = 5 queries. A bad server argument sends nothing, and its note and error share one stderr
// chunk.
TEST(Run, ServerNameFirstThenTheLookupWithItsTries) {
  const struct {
    const char* what;
    std::vector<std::string_view> args;
    std::vector<Net> udp, tcp;
    std::vector<Chunk> printed;
    int exit_code;
    std::size_t queries;
  } cases[] = {
      {"named server", {"dravelo.test", "127.0.0.1"}, {Net::localhost, Net::address}, {},
       {{Stream::out, kHeaderLocalhost + kAnswer}}, 0, 2},
      {"its name in the messages", {"nosuch.dravelo.test", "127.0.0.1"},
       {Net::localhost, Net::nxdomain}, {},
       {{Stream::out, kHeaderLocalhost},
        {Stream::err, "*** localhost can't find nosuch.dravelo.test: Non-existent domain\r\n"}},
       1, 2},
      {"no PTR record", {"nosuch.dravelo.test", "127.0.0.1"}, {Net::nxdomain, Net::nxdomain}, {},
       {{Stream::out, kHeaderUnknown},
        {Stream::err, "*** UnKnown can't find nosuch.dravelo.test: Non-existent domain\r\n"}},
       1, 2},
      {"server-name query timed out", {"dravelo.test", "127.0.0.1"}, {Net::silent, Net::address},
       {}, {{Stream::out, kNotice + kHeaderUnknown + kAnswer}}, 0, 2},
      {"silent server", {"dravelo.test", "127.0.0.1"}, {}, {},
       {{Stream::out, kNotice + kHeaderUnknown + kNotice + kNotice},
        {Stream::err, "*** Request to UnKnown timed-out\r\n"}},
       1, 3},
      {"second try answered", {"dravelo.test", "127.0.0.1"},
       {Net::localhost, Net::silent, Net::address}, {},
       {{Stream::out, kHeaderLocalhost + kNotice + kAnswer}}, 0, 3},
      {"truncated, then over TCP", {"dravelo.test", "127.0.0.1"},
       {Net::localhost, Net::truncated}, {Net::address},
       {{Stream::out, kHeaderLocalhost + kAnswer}}, 0, 3},
      {"TCP silent is a failed try", {"dravelo.test", "127.0.0.1"},
       {Net::localhost, Net::truncated, Net::truncated}, {},
       {{Stream::out, kHeaderLocalhost + kNotice + kNotice},
        {Stream::err, "*** Request to localhost timed-out\r\n"}},
       1, 5},
      {"the system's server", {"dravelo.test"}, {Net::localhost, Net::address}, {},
       {{Stream::out, kHeaderLocalhost + kAnswer}}, 0, 2},
      {"invalid option first, then the lookup", {"-nodebug", "dravelo.test", "127.0.0.1"},
       {Net::localhost, Net::address}, {},
       {{Stream::err, "*** Invalid option: nodebug\r\n"},
        {Stream::out, kHeaderLocalhost + kAnswer}}, 0, 2},
      {"no server address: nothing sent", {"-x", "dravelo.test", "dns.example"}, {}, {},
       {{Stream::err,
         "*** Invalid option: x\r\n*** Can't find server address for 'dns.example':\r\n"}},
       1, 0},
  };
  for (const auto& c : cases) {
    // Aggregate order: udp, tcp, sent, printed; the language stays English.
    FakeNet net{c.udp, c.tcp, {}, {}};
    EXPECT_EQ(run(c.args, net.io()), c.exit_code) << c.what;
    EXPECT_EQ(net.printed.chunks(), c.printed) << c.what;
    EXPECT_EQ(net.sent.size(), c.queries) << c.what;
  }
}

// Only zh-CN and zh-SG choose Chinese; Traditional Chinese ids and zero fall back to English.
TEST(Language, SimplifiedChineseUiLanguagesOnly) {
  const struct {
    std::uint16_t ui_language;
    Language language;
  } cases[] = {
      {0x0804, Language::chinese_simplified},  // zh-CN
      {0x1004, Language::chinese_simplified},  // zh-SG
      {0x0404, Language::english},             // zh-TW
      {0x0c04, Language::english},             // zh-HK
      {0x1404, Language::english},             // zh-MO
      {0x0409, Language::english},             // en-US
      {0x0411, Language::english},             // ja-JP
      {0x0000, Language::english},
  };
  for (const auto& c : cases) EXPECT_EQ(language_for(c.ui_language), c.language) << c.ui_language;
}

TEST(Run, EachTranslatedFormInBothLanguages) {
  // What Dravelo's users see through a pipe: code page 936, "服务器" in six bytes.
  ASSERT_EQ(std::string_view("服务器名称"), "\xb7\xfe\xce\xf1\xc6\xf7\xc3\xfb\xb3\xc6");
  const std::string header_zh = "服务器:  localhost\r\nAddress:  127.0.0.1\r\n\r\n";
  const std::string header_unknown_zh = "服务器:  UnKnown\r\nAddress:  127.0.0.1\r\n\r\n";
  const std::string answer_zh = "名称:    dravelo.test\r\nAddress:  192.0.2.1\r\n\r\n";
  const std::string untranslated =
      "*** Invalid option: x\r\n*** Can't find server address for 'dns.example':\r\n";
  const struct {
    const char* what;
    std::vector<std::string_view> args;
    std::vector<Net> udp;
    std::vector<Chunk> english, chinese;
  } cases[] = {
      {"an answer", {"dravelo.test", "127.0.0.1"}, {Net::localhost, Net::address},
       {{Stream::out, kHeaderLocalhost + kAnswer}}, {{Stream::out, header_zh + answer_zh}}},
      {"from a cache, announced on stderr", {"dravelo.test", "127.0.0.1"},
       {Net::localhost, Net::cached},
       {{Stream::out, kHeaderLocalhost}, {Stream::err, "Non-authoritative answer:\r\n"},
        {Stream::out, kAnswer}},
       {{Stream::out, header_zh}, {Stream::err, "非权威应答:\r\n"}, {Stream::out, answer_zh}}},
      {"a bare address", {"127.0.0.1", "127.0.0.1"}, {Net::localhost, Net::localhost},
       {{Stream::out, kHeaderLocalhost + "Name:    localhost\r\nAddress:  127.0.0.1\r\n\r\n"}},
       {{Stream::out, header_zh + "名称:    localhost\r\nAddress:  127.0.0.1\r\n\r\n"}}},
      {"not found: the reason stays English", {"nosuch.dravelo.test", "127.0.0.1"},
       {Net::localhost, Net::nxdomain},
       {{Stream::out, kHeaderLocalhost},
        {Stream::err, "*** localhost can't find nosuch.dravelo.test: Non-existent domain\r\n"}},
       {{Stream::out, header_zh},
        {Stream::err, "*** localhost 找不到 nosuch.dravelo.test: Non-existent domain\r\n"}}},
      {"timed out: the notices and UnKnown stay English", {"dravelo.test", "127.0.0.1"}, {},
       {{Stream::out, kNotice + kHeaderUnknown + kNotice + kNotice},
        {Stream::err, "*** Request to UnKnown timed-out\r\n"}},
       {{Stream::out, kNotice + header_unknown_zh + kNotice + kNotice},
        {Stream::err, "*** 请求 UnKnown 超时\r\n"}}},
      {"no translation found: English", {"-x", "dravelo.test", "dns.example"}, {},
       {{Stream::err, untranslated}}, {{Stream::err, untranslated}}},
  };
  for (const auto& c : cases) {
    for (const Language language : {Language::english, Language::chinese_simplified}) {
      // A new FakeNet for each language, because the run consumes its scripts and fills printed
      // and sent.
      FakeNet net{c.udp, {}, {}, {}, language};
      run(c.args, net.io());
      EXPECT_EQ(net.printed.chunks(), language == Language::english ? c.english : c.chinese)
          << c.what << (language == Language::english ? " (English)" : " (Chinese)");
    }
  }
}

// The server's own in-addr.arpa PTR query goes first, then the name with the asked type. The ids
// differ because each query takes the next id after first_id.
TEST(Run, AsksForTheServersPtrRecordThenTheName) {
  FakeNet net{{Net::localhost, Net::address}, {}, {}, {}};
  const std::vector<std::string_view> args{"-type=MX", "dravelo.test", "127.0.0.1"};
  run(args, net.io());
  ASSERT_EQ(net.sent.size(), 2u);
  EXPECT_EQ(net.sent[0].message.questions,
            (std::vector<dns::Question>{{"1.0.0.127.in-addr.arpa", dns::rrtype::PTR, dns::class_in}}));
  EXPECT_EQ(net.sent[1].message.questions,
            (std::vector<dns::Question>{{"dravelo.test", dns::rrtype::MX, dns::class_in}}));
  EXPECT_NE(net.sent[0].message.header.id, net.sent[1].message.header.id);
}

// full is 4086 bytes, so the 12 bytes after it make 4098. At the emit that overflows, the first
// 4096 bytes (full plus "0123456789") are written, before the later stderr line. "ab" waits for
// the flush at exit, and an Output that got nothing writes nothing.
TEST(Output, StdoutWaitsInABufferUnlessOnAConsole) {
  const std::string full(stdout_buffer_size - 10, 'x');
  const struct {
    const char* what;
    bool buffered;
    std::vector<Chunk> emitted;  // each as a report of its own
    std::vector<Chunk> written;
  } cases[] = {
      {"a console gets everything as it comes", false,
       {{Stream::out, "Server:\r\n"}, {Stream::err, "Non-authoritative answer:\r\n"},
        {Stream::out, "Name:\r\n"}},
       {{Stream::out, "Server:\r\n"}, {Stream::err, "Non-authoritative answer:\r\n"},
        {Stream::out, "Name:\r\n"}}},
      {"a pipe gets stderr first, stdout at exit", true,
       {{Stream::out, "Server:\r\n"}, {Stream::err, "Non-authoritative answer:\r\n"},
        {Stream::out, "Name:\r\n"}},
       {{Stream::err, "Non-authoritative answer:\r\n"}, {Stream::out, "Server:\r\nName:\r\n"}}},
      {"a full buffer goes out when it fills", true,
       {{Stream::out, full}, {Stream::err, "e\r\n"}, {Stream::out, "0123456789ab"},
        {Stream::err, "f\r\n"}},
       {{Stream::err, "e\r\n"}, {Stream::out, full + "0123456789"}, {Stream::err, "f\r\n"},
        {Stream::out, "ab"}}},
      {"nothing to write", true, {}, {}},
  };
  for (const auto& c : cases) {
    std::vector<Chunk> written;
    {
      Output out(c.buffered, [&](Stream s, std::string_view t) {
        written.push_back(Chunk{s, std::string(t)});
      });
      for (const auto& chunk : c.emitted) {
        Report r;
        r.text(chunk.stream, chunk.text);
        out.emit(r);
      }
    }  // the rest at exit
    EXPECT_EQ(written, c.written) << c.what;
  }
}

// Everything outside printable ASCII becomes three decimal digits, including CR (013), LF (010),
// DEL (127) and NUL (000).
TEST(AsciiSafe, OnlyPrintableAsciiPassesThrough) {
  EXPECT_EQ(ascii_safe("a b~"), "a b~");
  EXPECT_EQ(ascii_safe("\xb5\xe7\r\n\x7f"), "\\181\\231\\013\\010\\127");
  EXPECT_EQ(ascii_safe(std::string_view("\0", 1)), "\\000");
}

// The shown name is escaped on its way into the message too, so 0xb5 and 0xe7 come out as \181 and
// \231.
TEST(AsciiSafe, NonAsciiInputIsEscapedInMessages) {
  // Wine hands main() its arguments in code page 936.
  const Request req = request("\xb5\xe7.test", dns::rrtype::A, Style::address);
  EXPECT_EQ(render(req, reply({}, true, dns::rcode::name_error)).all(Stream::err),
            "*** UnKnown can't find \\181\\231.test: Non-existent domain\r\n");
}

}  // namespace
