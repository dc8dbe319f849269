#include "DocumentSlots.h"

#include "AddressFixUp.h"
#include "Application.h"
#include "LineStore.h"
#include "LocaleText.h"
#include "ScopeExit.h"
#include "TimeLimits.h"

namespace app {
namespace {

using Clock = vcl::TimeSource::Clock;

// Enough of a download to tell a PDF by its first bytes; the rest is taken
// only for a PDF.
constexpr size_t kProbeBytes = 1024;
// Less than this left of the entry's time, and no further step is begun.
constexpr std::chrono::milliseconds kLeastStepTime{100};
constexpr const char* kPdfType = "application/pdf";

bool IsDownload(const run::SlotResult& result) {
  const std::string ending = engine::kDownloadNotPage;
  return result.failure && result.failure->size() >= ending.size() &&
         result.failure->compare(result.failure->size() - ending.size(), ending.size(), ending) == 0;
}

// A media type without its parameters, trimmed; as sent otherwise.
std::string MediaType(const std::string& header) {
  std::string type = header.substr(0, header.find(';'));
  const size_t first = type.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return type.substr(first, type.find_last_not_of(" \t") - first + 1);
}

// The text as the host would have stored it: locale bytes, lines ended by
// CR LF, no last line end.
std::string StoredText(const std::string& utf8) {
  vcl::LineStore lines;
  lines.SetText(platform::Utf16ToLocale(platform::Utf8ToUtf16(utf8)));
  std::string text = lines.Text();
  if (text.size() >= 2) text.resize(text.size() - 2);
  return text;
}

}  // namespace

struct DocumentSlots::Entry {
  size_t slot;
  std::string address;
  Clock::time_point started;
  run::SlotResult page;  // what the page's navigation gave: a download
  std::function<void(run::SlotResult)> done;
  std::optional<int> status;
  bool answered = false;
};

// From the entry's start: the page's navigation, the bytes and the reading.
std::chrono::milliseconds DocumentSlots::SinceStart(const Entry& entry) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(vcl::Application().Time().Now() - entry.started);
}

DocumentSlots::DocumentSlots(run::PageSlots& pages, const cli::Settings& settings, bool answersWithinBegin)
    : pages_(pages), markdown_(settings.engine.markup == engine::EngineSettings::Markup::Markdown),
      answersWithinBegin_(answersWithinBegin), tmpdir_(settings.engine.tmpdir), reader_(documents::FindPdfReader()),
      entryTime_(engine::TimeLimits{}.timeout), readings_(pages.Count()), entries_(pages.Count()) {}

DocumentSlots::~DocumentSlots() { Cancel(); }

void DocumentSlots::Begin(size_t slot, const std::string& url, std::function<void(run::SlotResult)> done) {
  auto entry = std::make_shared<Entry>();
  entry->slot = slot;
  entry->address = engine::FixUpAddress(url);
  entry->started = vcl::Application().Time().Now();
  entry->done = std::move(done);
  entries_[slot] = entry;
  pages_.Begin(slot, url, [this, entry](run::SlotResult result) {
    if (entries_[entry->slot] != entry) return;
    if (!IsDownload(result)) return Answer(entry, std::move(result));
    entry->page = std::move(result);
    Downloaded(entry);
  });
  if (!answersWithinBegin_) return;
  // One entry at a time: the reader is waited for here, in the frame that
  // began the entry, as the page itself was.
  auto forget = vcl::ScopeExit([this, slot] { readings_[slot].reset(); });
  while (!entry->answered && entries_[slot] == entry) vcl::Application().HandleMessage();
}

void DocumentSlots::Cancel() {
  pages_.Cancel();
  for (auto& reading : readings_) reading.reset();
  for (auto& entry : entries_) entry.reset();
}

// Each step takes what is left of the entry's time, no more.
std::chrono::milliseconds DocumentSlots::TimeLeft(const Entry& entry) const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(entry.started + entryTime_ -
                                                               vcl::Application().Time().Now());
}

void DocumentSlots::Downloaded(std::shared_ptr<Entry> entry) {
  const std::chrono::milliseconds left = TimeLeft(*entry);
  if (left < kLeastStepTime) return Answer(entry, std::move(entry->page));
  pages_.FetchResource(
      entry->slot, entry->address, kProbeBytes,
      [this, entry](engine::ResourceFetch probe) {
        if (entries_[entry->slot] == entry) Probed(entry, std::move(probe));
      },
      left);
}

// A download that is no PDF, or whose bytes cannot be had, fails as the
// page did, saying what it was where that is known.
void DocumentSlots::Probed(std::shared_ptr<Entry> entry, engine::ResourceFetch probe) {
  if (probe.failure || !probe.unreachable.empty() || !documents::IsPdf(probe.contentType, probe.body)) {
    run::SlotResult failed = std::move(entry->page);
    if (const std::string type = MediaType(probe.contentType); !type.empty()) {
      failed.failure->insert(failed.failure->size() - 1, "; its content type: " + type);
      failed.details.facts.contentType = type;
    }
    failed.details.elapsed = SinceStart(*entry);
    return Answer(entry, std::move(failed));
  }
  const std::chrono::milliseconds left = TimeLeft(*entry);
  if (left < kLeastStepTime) {
    documents::PdfRead late;
    late.error = "the PDF was not read within the time limit";
    return Read(entry, std::move(late));
  }
  // One byte over the bound tells a larger file from one that ends there.
  pages_.FetchResource(
      entry->slot, entry->address, documents::kMaxPdfBytes + 1,
      [this, entry](engine::ResourceFetch fetched) {
        if (entries_[entry->slot] == entry) Fetched(entry, std::move(fetched));
      },
      left);
}

void DocumentSlots::Fetched(std::shared_ptr<Entry> entry, engine::ResourceFetch fetched) {
  entry->status = fetched.status;
  documents::PdfRead failed;
  const std::chrono::milliseconds left = TimeLeft(*entry);
  if (fetched.failure)
    failed.error = "the PDF could not be fetched: " + fetched.failure->reason;
  else if (!fetched.unreachable.empty())
    failed.error = "the PDF could not be fetched: " + fetched.unreachable;
  else if (fetched.body.size() > documents::kMaxPdfBytes)
    failed.error = "the PDF is larger than 64 MiB, more than a document may be";
  else if (left < kLeastStepTime)
    failed.error = "the PDF was not read within the time limit";
  if (!failed.error.empty()) return Read(entry, std::move(failed));
  auto& reading = readings_[entry->slot];
  reading = std::make_unique<documents::PdfReading>(vcl::Application().Time(), reader_, tmpdir_);
  reading->Start(fetched.body, left, markdown_, [this, entry](documents::PdfRead read) {
    if (entries_[entry->slot] == entry) Read(entry, std::move(read));
  });
}

void DocumentSlots::Read(std::shared_ptr<Entry> entry, documents::PdfRead read) {
  run::SlotResult result;
  result.details.finalUrl = entry->address;
  result.details.facts.status = entry->status;
  result.details.facts.contentType = kPdfType;
  if (!read.text) {
    result.failure = read.error;
  } else if (read.text->pages == 0) {
    result.failure = "the PDF has no pages that can be read (a damaged page tree?)";
  } else {
    const documents::PdfText& pdf = *read.text;
    std::string utf8 = markdown_ ? documents::MarkdownText(pdf) : documents::PlainText(pdf);
    result.text = StoredText(utf8);
    result.details.utf8Text = std::move(utf8);
    result.details.facts.title = pdf.title;
    result.details.facts.loaded = true;
    result.details.facts.leftOut = pdf.cut;  // pages past the bounds: partial
    result.details.facts.pages = pdf.pages;
    if (documents::HasNoText(pdf))
      result.details.facts.notice = "the PDF has no text layer (scanned pages?); its text is empty, as no OCR is done";
    else if (pdf.cut)
      result.details.facts.notice = "the PDF's text is cut short: " + std::to_string(pdf.texts.size()) + " of " +
                                    std::to_string(pdf.pages) + " pages are read (at most " +
                                    std::to_string(documents::kMaxPdfPages) + " pages and 32 MiB of text)";
  }
  result.details.elapsed = SinceStart(*entry);
  Answer(entry, std::move(result));
}

void DocumentSlots::Answer(const std::shared_ptr<Entry>& entry, run::SlotResult result) {
  if (entry->answered || entries_[entry->slot] != entry) return;
  entry->answered = true;
  entries_[entry->slot].reset();
  // The reader, if any, has ended: it goes once this call has unwound.
  if (auto reading = std::move(readings_[entry->slot])) vcl::DeleteLater(std::move(reading));
  std::function<void(run::SlotResult)> done = std::move(entry->done);
  done(std::move(result));
}

}  // namespace app
