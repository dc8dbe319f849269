// pagesifter-pdf: reads one PDF's text for pageSifter in a process of its
// own, so that a fault of the parser on a hostile file ends this process and
// never the run. pageSifter starts it with its limits already set (CPU,
// memory, files, no network) in a private folder, and reads what it prints.
//
//   pagesifter-pdf FILE MAX_PAGES MAX_TEXT_BYTES [headings]
//
// Prints one JSON object: {"error": "damaged" | "encrypted" | "memory"}, or
// {"pages", "read", "title", "cut", "texts", "headings", "outline"}: the
// text of each page read in reading order, and, with `headings`, per page
// the lines whose font is larger than the body's, with a level by size (1
// the largest); the fonts cost a second pass over each page, so only
// Markdown asks for them.
#include <poppler-document.h>
#include <poppler-page.h>
#include <poppler-toc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

constexpr double kHeadingRatio = 1.2;   // a line this much larger than the body's font is a heading
constexpr size_t kHeadingChars = 150;   // ... if it is no longer than this
constexpr int kHeadingLevels = 3;       // sizes beyond the third largest share its level
constexpr int kOutlineDepth = 6;
constexpr size_t kOutlineItems = 1000;

std::string Utf8(const poppler::ustring& text) {
  const poppler::byte_array bytes = text.to_utf8();
  return std::string(bytes.begin(), bytes.end());
}

// White space folded to single spaces, trimmed: how lines are compared.
std::string Folded(const std::string& text) {
  std::string folded;
  for (unsigned char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
      if (!folded.empty() && folded.back() != ' ') folded += ' ';
    } else {
      folded += static_cast<char>(c);
    }
  }
  while (!folded.empty() && folded.back() == ' ') folded.pop_back();
  return folded;
}

// A line of words as the page's text list gives them, with its largest font.
struct Line {
  std::string text;
  double size = 0;
  double top = 0, bottom = 0, right = 0;
};

// The words come in reading order; a word outside the current line's
// height, or to the left of its end, starts a new line.
std::vector<Line> LinesOf(const poppler::page& page, std::map<double, size_t>& charsBySize) {
  std::vector<Line> lines;
  for (const poppler::text_box& word : page.text_list(poppler::page::text_list_include_font)) {
    const poppler::rectf box = word.bbox();
    const double middle = box.y() + box.height() / 2;
    const std::string text = Utf8(word.text());
    if (lines.empty() || middle < lines.back().top || middle > lines.back().bottom ||
        box.x() < lines.back().right - 1) {
      lines.push_back({"", 0, box.y(), box.y() + box.height(), 0});
    }
    Line& line = lines.back();
    line.text += text;
    if (word.has_space_after()) line.text += ' ';
    line.right = box.x() + box.width();
    const double size = std::round(word.get_font_size() * 2) / 2;
    line.size = std::max(line.size, size);
    charsBySize[size] += text.size();
  }
  return lines;
}

void AddOutline(const poppler::toc_item& item, int depth, Json& outline) {
  for (const poppler::toc_item* child : item.children()) {
    if (outline.size() >= kOutlineItems) return;
    const std::string title = Folded(Utf8(child->title()));
    if (!title.empty()) outline.push_back({{"title", title}, {"level", depth}});
    if (depth < kOutlineDepth) AddOutline(*child, depth + 1, outline);
  }
}

Json Read(const char* file, int maxPages, size_t maxTextBytes, bool withHeadings) {
  std::unique_ptr<poppler::document> document(poppler::document::load_from_file(file));
  if (!document) return {{"error", "damaged"}};
  if (document->is_locked()) return {{"error", "encrypted"}};
  const int pages = std::max(document->pages(), 0);
  const int read = std::min(pages, maxPages);

  std::vector<std::string> texts;
  std::vector<std::vector<Line>> lines;
  std::map<double, size_t> charsBySize;
  size_t textBytes = 0;
  bool cut = read < pages;
  for (int i = 0; i < read; ++i) {
    if (textBytes > maxTextBytes) {
      cut = true;
      break;
    }
    std::unique_ptr<poppler::page> page(document->create_page(i));
    std::string text;
    if (page) {
      text = Utf8(page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout));
      lines.push_back(withHeadings ? LinesOf(*page, charsBySize) : std::vector<Line>());
    } else {
      lines.emplace_back();
    }
    // Each page's text ends with a form feed of its own.
    while (!text.empty() && (text.back() == '\f' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
    textBytes += text.size();
    texts.push_back(std::move(text));
  }

  double body = 0;
  size_t most = 0;
  for (const auto& [size, chars] : charsBySize)
    if (chars > most) most = chars, body = size;
  std::set<double, std::greater<double>> headingSizes;
  auto isHeading = [body](const Line& line, const std::string& folded) {
    return body > 0 && line.size >= body * kHeadingRatio && !folded.empty() && folded.size() <= kHeadingChars;
  };
  for (const auto& page : lines)
    for (const Line& line : page)
      if (isHeading(line, Folded(line.text))) headingSizes.insert(line.size);
  Json headings = Json::array();
  for (const auto& page : lines) {
    Json found = Json::array();
    for (const Line& line : page) {
      const std::string folded = Folded(line.text);
      if (!isHeading(line, folded)) continue;
      const auto rank = std::distance(headingSizes.begin(), headingSizes.find(line.size));
      found.push_back({{"text", folded}, {"level", std::min<int>(static_cast<int>(rank) + 1, kHeadingLevels)}});
    }
    headings.push_back(std::move(found));
  }
  Json outline = Json::array();
  if (std::unique_ptr<poppler::toc> toc(document->create_toc()); toc && toc->root()) AddOutline(*toc->root(), 1, outline);

  return {{"pages", pages},        {"read", texts.size()}, {"title", Folded(Utf8(document->get_title()))},
          {"cut", cut},            {"texts", texts},       {"headings", headings},
          {"outline", outline}};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && !(argc == 5 && std::string(argv[4]) == "headings")) {
    std::fputs("usage: pagesifter-pdf FILE MAX_PAGES MAX_TEXT_BYTES [headings]\n", stderr);
    return 2;
  }
  // The parser's complaints about a damaged file are no one's business.
  poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
  Json result;
  try {
    result = Read(argv[1], std::atoi(argv[2]), std::strtoull(argv[3], nullptr, 10), argc == 5);
  } catch (const std::bad_alloc&) {
    result = {{"error", "memory"}};
  }
  const std::string out = result.dump(-1, ' ', false, Json::error_handler_t::replace) + '\n';
  return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() && std::fflush(stdout) == 0 ? 0 : 1;
}
