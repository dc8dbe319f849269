#pragma once
// A PDF's text as the reader process gives it, and how it is printed: page
// after page in reading order, a form feed between pages in plain text, a
// rule between them in Markdown, where the document's outline or its fonts
// make headings.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace documents {

constexpr size_t kMaxPdfBytes = size_t(64) << 20;  // a larger PDF is not read
constexpr int kMaxPdfPages = 2000;                 // pages read at most; the rest are left out
constexpr size_t kMaxPdfTextBytes = size_t(32) << 20;  // no page is read once this much text is in

// Whether a response is a PDF: by its media type, or by its first bytes
// (a download sent as application/octet-stream, say).
bool IsPdf(std::string_view contentType, std::string_view body);

struct Heading {
  std::string text;  // white space folded
  int level = 1;     // 1 the largest
};

struct PdfText {
  std::string title;                           // the document's metadata; may be empty
  int pages = 0;                               // as many as the document has
  std::vector<std::string> texts;              // each page read, in UTF-8
  std::vector<std::vector<Heading>> headings;  // each page's lines in a larger font
  std::vector<Heading> outline;                // the document's outline, its depth the level
  bool cut = false;                            // pages were left out (a bound)
};

// What the reader printed: the text, or the reason it has none, as the
// entry's error says it.
struct PdfRead {
  std::optional<PdfText> text;
  std::string error;
};
PdfRead ParseReaderOutput(std::string_view output);

// The pages' text as one UTF-8 text.
std::string PlainText(const PdfText& pdf);
std::string MarkdownText(const PdfText& pdf);

// Whether no page has any text: a scan without a text layer, say.
bool HasNoText(const PdfText& pdf);

}  // namespace documents
