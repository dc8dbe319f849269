#include <gtest/gtest.h>

#include "EndpointAddress.h"

namespace {

using engine::EndpointAddress;
using engine::ParseEndpoint;

struct AddressCase {
  const char* name;
  const char* url;
  // Expected parts, or the refusal when `why` is set.
  const char* scheme;
  const char* host;
  const char* port;
  bool portGiven;
  const char* target;
  const char* user;
  const char* password;
  const char* masked;
  const char* hostHeader;
  const char* why = nullptr;
};

void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }

class Endpoint : public testing::TestWithParam<AddressCase> {};

TEST_P(Endpoint, TakesTheAddressApartAndMasksIt) {
  const AddressCase& c = GetParam();
  auto parsed = ParseEndpoint(c.url);
  if (c.why) {
    ASSERT_FALSE(parsed.Ok());
    EXPECT_EQ(parsed.error->message, c.why);
    return;
  }
  ASSERT_TRUE(parsed.Ok()) << parsed.error->message;
  const std::optional<EndpointAddress> address = parsed.value;
  EXPECT_EQ(address->scheme, c.scheme);
  EXPECT_EQ(address->host, c.host);
  EXPECT_EQ(address->port, c.port);
  EXPECT_EQ(address->portGiven, c.portGiven);
  EXPECT_EQ(address->target, c.target);
  EXPECT_EQ(address->user, c.user);
  EXPECT_EQ(address->password, c.password);
  EXPECT_EQ(address->Masked(), c.masked);
  EXPECT_EQ(address->HostHeader(), c.hostHeader);
}

constexpr const char* kNotAnEndpoint = "not a ws://, wss://, http:// or https:// address";

INSTANTIATE_TEST_SUITE_P(
    Cases, Endpoint,
    testing::Values(
        AddressCase{"DevToolsEndpoint", "ws://127.0.0.1:9222/devtools/browser/ab-12", "ws", "127.0.0.1", "9222", true,
                    "/devtools/browser/ab-12", "", "", "ws://127.0.0.1:9222/devtools/browser/ab-12", "127.0.0.1:9222"},
        AddressCase{"DefaultPortsAndEmptyPath", "wss://browsers.example", "wss", "browsers.example", "443", false, "/", "",
                    "", "wss://browsers.example/", "browsers.example"},
        AddressCase{"HttpDefaultPort", "http://grid/wd/hub", "http", "grid", "80", false, "/wd/hub", "", "",
                    "http://grid/wd/hub", "grid"},
        AddressCase{"SchemeInAnyCase", "HTTPS://Grid.Example/wd/hub", "https", "Grid.Example", "443", false, "/wd/hub",
                    "", "", "https://Grid.Example/wd/hub", "Grid.Example"},
        AddressCase{"IPv6Literal", "ws://[::1]:9222/devtools/browser/x", "ws", "[::1]", "9222", true,
                    "/devtools/browser/x", "", "", "ws://[::1]:9222/devtools/browser/x", "[::1]:9222"},
        AddressCase{"IPv6WithoutPort", "wss://[2001:db8::7]/x", "wss", "[2001:db8::7]", "443", false, "/x", "", "",
                    "wss://[2001:db8::7]/x", "[2001:db8::7]"},
        AddressCase{"TokenInTheQueryStaysInTheTarget", "wss://h.example/chromium?token=s3cr3t&timeout=60000&stealth",
                    "wss", "h.example", "443", false, "/chromium?token=s3cr3t&timeout=60000&stealth", "", "",
                    "wss://h.example/chromium?token=***&timeout=***&***", "h.example"},
        AddressCase{"QueryWithoutPath", "ws://h:1?token=t", "ws", "h", "1", true, "/?token=t", "", "",
                    "ws://h:1/?token=***", "h:1"},
        AddressCase{"CredentialsPercentDecoded", "https://us%40er:p%3Ass%25w0rd@grid.example:4443/wd/hub", "https",
                    "grid.example", "4443", true, "/wd/hub", "us@er", "p:ss%w0rd", "https://***@grid.example:4443/wd/hub",
                    "grid.example:4443"},
        AddressCase{"UserWithoutPassword", "ws://token@h/x", "ws", "h", "80", false, "/x", "token", "", "ws://***@h/x",
                    "h"},
        AddressCase{"AtSignInThePassword", "ws://u:p@ss@h/x", "ws", "h", "80", false, "/x", "u", "p@ss",
                    "ws://***@h/x", "h"},
        AddressCase{"FragmentDropped", "ws://h:2/x?a=1#frag?b=2", "ws", "h", "2", true, "/x?a=1", "", "",
                    "ws://h:2/x?a=***", "h:2"},
        AddressCase{"NotAUrl", "localhost:9222", "", "", "", false, "", "", "", "", "", kNotAnEndpoint},
        AddressCase{"OtherScheme", "ftp://h/x", "", "", "", false, "", "", "", "", "", kNotAnEndpoint},
        AddressCase{"NoAuthority", "ws:/devtools/browser/x", "", "", "", false, "", "", "", "", "", kNotAnEndpoint},
        AddressCase{"NoHost", "ws://:9222/x", "", "", "", false, "", "", "", "", "", "the address names no host"},
        AddressCase{"NoHostAfterCredentials", "ws://u:p@/x", "", "", "", false, "", "", "", "", "",
                    "the address names no host"},
        AddressCase{"PortNotANumber", "ws://h:92x2/x", "", "", "", false, "", "", "", "", "",
                    "the port is not a number from 1 to 65535"},
        AddressCase{"PortTooLarge", "ws://h:65536/x", "", "", "", false, "", "", "", "", "",
                    "the port is not a number from 1 to 65535"},
        AddressCase{"PortZero", "ws://h:0/x", "", "", "", false, "", "", "", "", "",
                    "the port is not a number from 1 to 65535"},
        AddressCase{"EmptyPort", "ws://h:/x", "", "", "", false, "", "", "", "", "",
                    "the port is not a number from 1 to 65535"},
        AddressCase{"UnclosedBracket", "ws://[::1:9222/x", "", "", "", false, "", "", "", "", "",
                    "the IPv6 address has no closing bracket"},
        AddressCase{"NotIPv6InBrackets", "ws://[localhost]:1/x", "", "", "", false, "", "", "", "", "",
                    "the address in brackets is not an IPv6 address"},
        AddressCase{"JunkAfterBrackets", "ws://[::1]x/x", "", "", "", false, "", "", "", "", "",
                    "the IPv6 address is followed by something other than a port"},
        AddressCase{"BrokenEscape", "ws://u:p%4@h/x", "", "", "", false, "", "", "", "", "",
                    "the user name or password has a broken %-escape"},
        AddressCase{"Space", "ws://h/x y", "", "", "", false, "", "", "", "", "",
                    "the address contains a space or a control character"}),
    [](const testing::TestParamInfo<AddressCase>& info) { return std::string(info.param.name); });

TEST(Endpoint, RefusalsNeverRepeatTheSecret) {
  for (const char* url : {"ws://u:s3cr3t@h:70000/x", "ws://u:s3cr3t%zz@h/x", "wss://u:s3cr3t@/x?token=s3cr3t",
                          "ftp://u:s3cr3t@h/?token=s3cr3t"}) {
    auto parsed = ParseEndpoint(url);
    ASSERT_FALSE(parsed.Ok()) << url;
    EXPECT_EQ(parsed.error->message.find("s3cr3t"), std::string::npos) << parsed.error->message;
  }
}

TEST(Endpoint, BasicCredentialsAreTheDecodedPair) {
  auto address = ParseEndpoint("https://Aladdin:open%20sesame@h/");
  ASSERT_TRUE(address.Ok());
  EXPECT_EQ(address.value.BasicAuthorization(), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  EXPECT_EQ(ParseEndpoint("https://h/").value.BasicAuthorization(), "");
  EXPECT_EQ(ParseEndpoint("https://:tok@h/").value.BasicAuthorization(), "Basic OnRvaw==");
}

TEST(Endpoint, HostNameLosesTheBrackets) {
  EXPECT_EQ(ParseEndpoint("ws://[::1]:1/").value.HostName(), "::1");
  EXPECT_EQ(ParseEndpoint("ws://localhost:1/").value.HostName(), "localhost");
  EXPECT_TRUE(ParseEndpoint("wss://h/").value.Secure());
  EXPECT_FALSE(ParseEndpoint("http://h/").value.Secure());
}

}  // namespace
