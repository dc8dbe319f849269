#include "PdfText.h"

#include <gtest/gtest.h>

namespace {

using documents::PdfText;

TEST(PdfText, TellsAPdfByItsMediaTypeOrItsFirstBytes) {
  struct Case {
    const char* contentType;
    const char* body;
    bool pdf;
  } cases[] = {
      {"application/pdf", "", true},
      {"Application/PDF; name=report.pdf", "", true},
      {"application/octet-stream", "%PDF-1.7\n", true},
      {"", "%PDF-", true},
      {"application/octet-stream", "PK\x03\x04", false},
      {"application/pdfx", "%PDF", false},
      {"text/html", " %PDF-1.4", false},
  };
  for (const Case& c : cases) EXPECT_EQ(documents::IsPdf(c.contentType, c.body), c.pdf) << c.contentType << " " << c.body;
}

TEST(PdfText, ReadsTheReadersAnswerOrSaysWhyThereIsNoText) {
  struct Case {
    const char* output;
    const char* error;
  } cases[] = {
      {R"({"error":"encrypted"})", "the PDF is encrypted with a password"},
      {R"({"error":"damaged"})", "the PDF is damaged or not a PDF"},
      {R"({"error":"memory"})", "the PDF needs more memory than a document is allowed"},
      {R"({"error":"anything else"})", "the PDF is damaged or not a PDF"},
      {"", "the PDF reader gave no answer"},
      {R"({"pages": 2, "texts": ["cut sh)", "the PDF reader gave no answer"},
      {"[1, 2]", "the PDF reader gave no answer"},
  };
  for (const Case& c : cases) {
    const documents::PdfRead read = documents::ParseReaderOutput(c.output);
    EXPECT_FALSE(read.text) << c.output;
    EXPECT_EQ(read.error, c.error) << c.output;
  }
}

TEST(PdfText, TakesThePagesTitleHeadingsAndOutline) {
  const documents::PdfRead read = documents::ParseReaderOutput(
      R"({"pages": 5, "read": 2, "title": "Bericht über 2026", "cut": true, "texts": ["one", "two"],
          "headings": [[{"text": "Big  title", "level": 1}], [{"text": "", "level": 2}, {"level": 9}]],
          "outline": [{"title": "Two", "level": 2}, {"title": 7}]})");
  ASSERT_TRUE(read.text);
  const PdfText& pdf = *read.text;
  EXPECT_EQ(pdf.pages, 5);
  EXPECT_EQ(pdf.title, "Bericht über 2026");
  EXPECT_TRUE(pdf.cut);
  EXPECT_EQ(pdf.texts, (std::vector<std::string>{"one", "two"}));
  ASSERT_EQ(pdf.headings.size(), 2u);
  ASSERT_EQ(pdf.headings[0].size(), 1u);
  EXPECT_EQ(pdf.headings[0][0].text, "Big title");
  EXPECT_TRUE(pdf.headings[1].empty());  // headings without text are left out
  ASSERT_EQ(pdf.outline.size(), 1u);
  EXPECT_EQ(pdf.outline[0].level, 2);
}

TEST(PdfText, PlainTextPutsAFormFeedBetweenPages) {
  PdfText pdf;
  pdf.texts = {"first page\nline two", "", "third page"};
  pdf.headings.resize(3);
  EXPECT_EQ(documents::PlainText(pdf), "first page\nline two\n\f\n\fthird page");
  EXPECT_FALSE(documents::HasNoText(pdf));
  pdf.texts = {" \n", "\f"};
  EXPECT_TRUE(documents::HasNoText(pdf));
}

TEST(PdfText, MarkdownMakesHeadingsAndRulesAndKeepsTextAsText) {
  PdfText pdf;
  pdf.texts = {"Big Title\nbody line one\nbody  line two\n\n\n\nSmaller Heading\nmore body",
               "APPENDIX\n# not a heading\n1. not a list\n*not emphasis* and <b>no tag</b>\nsee www.example.org or "
               "http://example.org/ & co\n- no item"};
  pdf.headings = {{{"Big Title", 1}, {"Smaller Heading", 2}}, {}};
  pdf.outline = {{"Appendix", 1}};
  EXPECT_EQ(documents::MarkdownText(pdf),
            "# Big Title\n\nbody line one\nbody line two\n\n## Smaller Heading\n\nmore body\n\n---\n\n"
            "# APPENDIX\n\n\\# not a heading\n1\\. not a list\n\\*not emphasis\\* and \\<b>no tag\\</b>\n"
            "see www\\.example.org or http\\://example.org/ & co\n\\- no item");
}

}  // namespace
