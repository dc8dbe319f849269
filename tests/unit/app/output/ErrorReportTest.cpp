/*
 * Checks the report written for an exception, first from fixed values, then over the whole way
 * from a raised exception to its type name, its module and an offset read back out of the text.
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "ErrorReport.h"
#include "Exception.h"

namespace {

// The address is padded to eight hex digits. A full stop is added only where the message has text
// and does not end in one already, so an empty message leaves an empty line.
TEST(ErrorReport, Format) {
  EXPECT_EQ(app::output::FormatErrorReport("EInOutError", "pageSifter", 0x1A2B, "I/O error 32"),
            "Exception EInOutError in module pageSifter at 00001A2B.\r\nI/O error 32.\r\n\r\n");
  EXPECT_EQ(app::output::FormatErrorReport("E", "m", 0, "Ends with a stop."),
            "Exception E in module m at 00000000.\r\nEnds with a stop.\r\n\r\n");
  EXPECT_EQ(app::output::FormatErrorReport("E", "m", 0, ""), "Exception E in module m at 00000000.\r\n\r\n\r\n");
}

TEST(ErrorReport, NamesTheRaisedTypeAndThisProgramsModule) {
  try {
    vcl::Raise(vcl::EBrowserError("no engine"));
  } catch (const std::exception& e) {
    std::string report = app::output::ErrorReport(e);
    EXPECT_EQ(report.rfind("Exception EBrowserError in module unit_tests at ", 0), 0u) << report;
    // An offset into this program's file, not an absolute address.
    size_t at = report.find(" at ") + 4;
    unsigned long offset = std::stoul(report.substr(at, 8), nullptr, 16);
    EXPECT_EQ(report.substr(at + 8, 3), ".\r\n");
    EXPECT_GT(offset, 0u);
    EXPECT_LT(offset, std::filesystem::file_size("/proc/self/exe"));
    EXPECT_EQ(report.substr(report.size() - 14), "no engine.\r\n\r\n");
  }
}

}  // namespace
