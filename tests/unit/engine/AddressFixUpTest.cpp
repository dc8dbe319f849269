#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "AddressFixUp.h"

namespace {

TEST(AddressFixUp, SchemesStayAndBareAddressesGetHttp) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://127.0.0.1:8080/a", "http://127.0.0.1:8080/a"},
      {"HTTPS://x.test/", "HTTPS://x.test/"},
      {"data:text/html,hi", "data:text/html,hi"},
      {"javascript:alert(1)", "javascript:alert(1)"},
      {"about:blank", "about:blank"},
      {"file:///etc/hostname", "file:///etc/hostname"},
      {"example.test", "http://example.test"},
      {"127.0.0.1:8080/x", "http://127.0.0.1:8080/x"},
      {"localhost:8080", "http://localhost:8080"},
      {"localhost:8080/p?q", "http://localhost:8080/p?q"},
      {"no such file.html", "http://no such file.html"},
  };
  for (const auto& [typed, expected] : cases) EXPECT_EQ(engine::FixUpAddress(typed), expected) << typed;
}

TEST(AddressFixUp, AnExistingLocalPathBecomesAFileUrl) {
  auto dir = std::filesystem::temp_directory_path() / ("fixup-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  auto file = dir / "a page #1.html";
  std::ofstream(file) << "x";
  auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  std::string relative = engine::FixUpAddress("a page #1.html");
  std::filesystem::current_path(old);
  std::string absolute = engine::FixUpAddress(file.string());
  std::filesystem::remove_all(dir);

  std::string expected = "file://" + std::filesystem::canonical(dir.parent_path()).string() + "/" +
                         dir.filename().string() + "/a%20page%20%231.html";
  EXPECT_EQ(relative, expected);
  EXPECT_EQ(absolute, expected);
}

// As in an address bar: a path from the root is a file whether or not it is
// there (the engine reports it missing); no folder becomes a host name.
TEST(AddressFixUp, AMissingAbsolutePathIsStillAFile) {
  const std::pair<const char*, const char*> cases[] = {
      {"/no/such/page.html", "file:///no/such/page.html"},
      {"/no such dir/a#1.html", "file:///no%20such%20dir/a%231.html"},
      {"/example.test", "file:///example.test"},
      {"/localhost:8080/x", "file:///localhost%3A8080/x"},
      // A path's bytes are the file's name: each byte past ASCII goes in
      // percent-encoded as it is, whatever the locale calls a letter.
      {"/caf\xe9.html", "file:///caf%E9.html"},
      {"/caf\xc3\xa9.html", "file:///caf%C3%A9.html"},
  };
  for (const auto& [typed, expected] : cases) EXPECT_EQ(engine::FixUpAddress(typed), expected) << typed;
}

}  // namespace
