/*
 * Turns the reader's JSON into a PdfText or an error, and prints a PdfText as plain text or
 * Markdown. ParseReaderOutput gives each page's text a list of headings, and MarkdownText relies
 * on that when it walks both by one index. For Markdown, a page's lines are folded, looked up
 * among the outline's titles and the page's own headings, and escaped so that they do not act as
 * syntax.
 */
#include "PdfText.h"

#include <algorithm>
#include <map>

#include <nlohmann/json.hpp>

namespace documents {
namespace {

using Json = nlohmann::json;

// A space is added only after a character that is not one, which drops leading white space too: "
// A \t B " becomes "A B". Headings and page lines must both pass through here to match.
std::string Folded(std::string_view text) {
  std::string folded;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\n') {
      if (!folded.empty() && folded.back() != ' ') folded += ' ';
    } else {
      folded += c;
    }
  }
  while (!folded.empty() && folded.back() == ' ') folded.pop_back();
  return folded;
}

// Changes ASCII letters only; the bytes of other UTF-8 characters stay as they are, so "É" and "é"
// remain different.
std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

// A missing or mistyped field leaves its default, empty text or level 1, and the callers drop a
// heading with empty text. Levels are held to 1 to 6, the range Markdown has.
Heading HeadingOf(const Json& item, const char* textKey) {
  Heading heading;
  if (item.is_object()) {
    if (item.contains(textKey) && item[textKey].is_string()) heading.text = Folded(item[textKey].get<std::string>());
    if (item.contains("level") && item["level"].is_number_integer())
      heading.level = std::clamp(item["level"].get<int>(), 1, 6);
  }
  return heading;
}

bool IsAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Whether an `&` at `at` could start a character reference: `#`, then
// letters and digits up to a `;` or to the end.
bool StartsReference(const std::string& line, size_t at) {
  size_t next = at + 1;
  if (next < line.size() && line[next] == '#') ++next;
  while (next < line.size() && IsAlnum(line[next])) ++next;
  // "&amp;" and a final "&#39" count; "&T " does not, since the scan stops at the space.
  return next == line.size() || line[next] == ';';
}

// The page's text escaped where Markdown would read it as syntax, by the
// page script's writer's rules (markdownEscape, markdownLine): the PDF's
// text stays text.
std::string EscapedLine(const std::string& line) {
  std::string escaped;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    const std::string_view rest = std::string_view(line).substr(i + 1);
    bool escape = std::string_view("\\`*_[]<|~").find(c) != std::string_view::npos;
    if (c == '&') escape = StartsReference(line, i);
    if (c == ':') escape = rest.substr(0, 2) == "//" || rest.empty() || rest == "/";
    if (c == '.') escape = i == 0 || (i >= 3 && Lower(line.substr(i - 3, 3)) == "www");
    if (escape) escaped += '\\';
    escaped += c;
  }
  // What only the start of a line needs: no heading, quote, list item,
  // rule or setext underline.
  if (!escaped.empty() && std::string_view("#>+=-").find(escaped[0]) != std::string_view::npos)
    return "\\" + escaped;
  // One to nine digits before "." or ")" would start a numbered list, so "12. Results" becomes
  // "12\. Results". Ten digits cannot start one, and the count stops there.
  size_t digits = 0;
  while (digits < escaped.size() && digits < 10 && escaped[digits] >= '0' && escaped[digits] <= '9') ++digits;
  if (digits >= 1 && digits <= 9 && digits < escaped.size() && (escaped[digits] == '.' || escaped[digits] == ')'))
    escaped.insert(digits, "\\");
  return escaped;
}

// A page in Markdown: a line that the outline or the page's larger fonts
// name is a heading, on a block of its own.
std::string MarkdownPage(const std::string& text, const std::vector<Heading>& headings,
                         const std::map<std::string, int>& outline) {
  std::map<std::string, int> levels;
  // emplace keeps the first level when a page has the same heading text twice.
  for (const Heading& heading : headings) levels.emplace(heading.text, heading.level);
  std::string page;
  bool blankBefore = true;  // the text so far ends a block
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = Folded(std::string_view(text).substr(start, end - start));
    start = end + 1;
    if (line.empty()) {
      // A run of blank lines becomes one, and blank lines at the top of the page vanish because
      // blankBefore starts out true.
      if (!blankBefore) page += "\n";
      blankBefore = true;
      continue;
    }
    int level = 0;
    // The outline wins over the font size: a line it puts at level 1 stays there even if its size
    // says 3.
    if (auto found = outline.find(Lower(line)); found != outline.end()) level = found->second;
    else if (auto sized = levels.find(line); sized != levels.end()) level = sized->second;
    if (level > 0) {
      if (!blankBefore) page += "\n";
      page += std::string(level, '#') + " " + EscapedLine(line) + "\n\n";
      blankBefore = true;
      continue;
    }
    page += EscapedLine(line) + "\n";
    blankBefore = false;
  }
  while (!page.empty() && page.back() == '\n') page.pop_back();
  return page;
}

}  // namespace

bool IsPdf(std::string_view contentType, std::string_view body) {
  // Parameters go before the comparison: "Application/PDF; x=1" is cut at the semicolon, lowered
  // and trimmed to "application/pdf".
  const std::string type = Lower(contentType.substr(0, contentType.find(';')));
  return Folded(type) == "application/pdf" || body.substr(0, 5) == "%PDF-";
}

PdfRead ParseReaderOutput(std::string_view output) {
  PdfRead read;
  // With exceptions turned off, broken JSON gives a discarded value, which is no object and so
  // ends in the error below.
  const Json json = Json::parse(output, nullptr, false);
  if (!json.is_object()) {
    read.error = "the PDF reader gave no answer";
    return read;
  }
  if (json.contains("error")) {
    const std::string error = json["error"].is_string() ? json["error"].get<std::string>() : "";
    if (error == "encrypted")
      read.error = "the PDF is encrypted with a password";
    else if (error == "memory")
      read.error = "the PDF needs more memory than a document is allowed";
    else
      read.error = "the PDF is damaged or not a PDF";
    return read;
  }
  PdfText pdf;
  if (json.contains("title") && json["title"].is_string()) pdf.title = json["title"];
  if (json.contains("pages") && json["pages"].is_number_integer()) pdf.pages = std::max(json["pages"].get<int>(), 0);
  if (json.contains("cut") && json["cut"].is_boolean()) pdf.cut = json["cut"];
  // An entry that is not a string still takes its place as an empty page, so later pages keep
  // their index.
  for (const Json& text : json.value("texts", Json::array()))
    pdf.texts.push_back(text.is_string() ? text.get<std::string>() : std::string());
  for (const Json& page : json.value("headings", Json::array())) {
    std::vector<Heading> headings;
    if (page.is_array())
      for (const Json& item : page)
        if (Heading heading = HeadingOf(item, "text"); !heading.text.empty()) headings.push_back(heading);
    pdf.headings.push_back(std::move(headings));
  }
  for (const Json& item : json.value("outline", Json::array()))
    if (Heading heading = HeadingOf(item, "title"); !heading.text.empty()) pdf.outline.push_back(heading);
  // MarkdownText reads headings at each index of texts; a shorter list would be read past its end.
  pdf.headings.resize(pdf.texts.size());
  read.text = std::move(pdf);
  return read;
}

std::string PlainText(const PdfText& pdf) {
  std::string text;
  for (size_t i = 0; i < pdf.texts.size(); ++i) {
    if (i > 0) text += "\n\f";
    text += pdf.texts[i];
  }
  return text;
}

std::string MarkdownText(const PdfText& pdf) {
  // An outline title names its heading wherever the line stands; case aside,
  // as outlines often write a title otherwise than the page does.
  std::map<std::string, int> outline;
  for (const Heading& heading : pdf.outline) outline.emplace(Lower(heading.text), heading.level);
  std::string text;
  for (size_t i = 0; i < pdf.texts.size(); ++i) {
    // The blank line before the rule is needed: directly under a line of text, "---" would turn
    // that line into a heading.
    if (i > 0) text += "\n\n---\n\n";
    text += MarkdownPage(pdf.texts[i], pdf.headings[i], outline);
  }
  return text;
}

// Also true when no page was read at all, as all_of is on an empty list.
bool HasNoText(const PdfText& pdf) {
  return std::all_of(pdf.texts.begin(), pdf.texts.end(),
                     [](const std::string& text) { return Folded(text).empty(); });
}

}  // namespace documents
