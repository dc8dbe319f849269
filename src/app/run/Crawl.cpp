#include "Crawl.h"

#include <string_view>
#include <utility>

#include "RobotsTxt.h"
#include "Sitemap.h"
#include "UrlParts.h"

namespace app::run {
namespace {

// "scheme://host[:port]" of a normalised URL.
std::string OriginOf(const std::string& normalized) {
  const std::optional<engine::UrlParts> parts = engine::SplitUrl(normalized);
  if (!parts) return {};
  std::string origin = std::string(parts->scheme) + "://" + std::string(parts->host);
  if (parts->hasPort) origin += ":" + std::string(parts->port);
  return origin;
}

// Why a file came back without its bytes.
std::string WhyNot(const engine::ResourceFetch& fetched) {
  if (fetched.failure) return fetched.failure->reason;
  if (!fetched.unreachable.empty()) return fetched.unreachable;
  return "the server answered " + std::to_string(fetched.status.value_or(0));
}

}  // namespace

Crawl::Crawl(EntrySource& listed, CrawlSettings settings)
    : listed_(listed), settings_(std::move(settings)), frontier_(settings_.spillFolder) {}

bool Crawl::Waiting(std::function<void()> ready) {
  ready_ = ready;
  bool listedWaiting = false;
  while (!next_) {
    // Every listed entry that can be had now goes first: they are the
    // crawl's first step.
    if (!listedDone_ && !listedWaiting) {
      if (listed_.Waiting(ready)) {
        listedWaiting = true;
        continue;
      }
      if (std::optional<std::string> entry = listed_.Next())
        Admit(*entry);
      else
        listedDone_ = true;
      continue;
    }
    // A sitemap's URLs stand beside the listed entries: none of the crawl
    // goes before they are in.
    if (!files_.empty() || filesUnderWay_ > 0) break;
    std::optional<FrontierEntry> entry = frontier_.Pop();
    if (!entry) break;
    if (const std::vector<std::string>* links = settings_.earlier ? settings_.earlier(entry->url) : nullptr) {
      Skip(*entry, *links);
      continue;
    }
    next_ = std::move(entry);
  }
  if (next_) return false;
  // A file waits for a free slot: the scheduler is to come back for it.
  if (!files_.empty()) Wake();
  return listedWaiting || !files_.empty() || filesUnderWay_ > 0 || !out_.empty();
}

std::optional<std::string> Crawl::Next() {
  if (!next_) return std::nullopt;
  FrontierEntry entry = std::move(*next_);
  next_.reset();
  out_[entry.url] = CrawlPlace{entry.depth, std::move(entry.foundOn)};
  return std::move(entry.url);
}

std::optional<EntrySource::Resource> Crawl::NextResource() {
  if (files_.empty()) return std::nullopt;
  File file = std::move(files_.front());
  files_.pop_front();
  ++filesUnderWay_;
  Resource resource;
  resource.url = file.url;
  // One byte over the bound tells a longer file from one that ends there.
  resource.maxBytes = (file.kind == FileKind::Robots ? kRobotsMaxBytes : kSitemapMaxBytes) + 1;
  resource.done = [this, file = std::move(file), handedOut = filesHandedOut_++](const engine::ResourceFetch& fetched) {
    answers_.emplace(handedOut, std::make_pair(file, fetched));
    for (auto next = answers_.find(filesTaken_); next != answers_.end(); next = answers_.find(++filesTaken_)) {
      --filesUnderWay_;
      FileFetched(next->second.first, next->second.second);
      answers_.erase(next);
    }
    Wake();
  };
  return resource;
}

CrawlPlace Crawl::Fetched(const std::string& url, const SlotResult& result) {
  CrawlPlace place;
  if (auto it = out_.find(url); it != out_.end()) {
    place = std::move(it->second);
    out_.erase(it);
  }
  const auto& links = result.details.facts.links;
  if (links && place.depth < settings_.depth)
    for (const engine::DocumentFacts::Link& link : *links)
      if (link.rel.empty()) Discover(link.url, place.depth + 1, url);  // a rel is kept only where it says nofollow
  Wake();
  return place;
}

// A listed entry is fetched whatever the crawl's bound and scope; it sets
// the scope of what is found from it.
void Crawl::Admit(const std::string& entry) {
  const std::string address = settings_.address ? settings_.address(entry) : entry;
  const std::optional<std::string> normalized = engine::NormalizedUrl(address);
  if (!seen_.Insert(normalized.value_or(address))) return;  // listed before
  ++counted_;
  if (normalized) {
    if (!InScope(*normalized)) {
      CrawlScope scope(*normalized, settings_.scope);
      scopes_[scope.Unit()].push_back(std::move(scope));
    }
    if (settings_.sitemaps) {
      const std::string origin = OriginOf(*normalized);
      if (!origin.empty() && origins_.insert(origin).second)
        WantFile({origin + "/robots.txt", FileKind::Robots, 0, false, origin});
    }
  }
  frontier_.Push({entry, 0, ""});
}

void Crawl::Discover(const std::string& url, int depth, const std::string& foundOn) {
  const std::optional<std::string> normalized = engine::NormalizedUrl(url);
  if (!normalized || !InScope(*normalized) || seen_.Contains(*normalized) || !Counted()) return;
  seen_.Insert(*normalized);
  frontier_.Push({*normalized, depth, foundOn});
}

bool Crawl::InScope(const std::string& normalized) const {
  const auto scopes = scopes_.find(CrawlScope::UnitOf(normalized, settings_.scope));
  if (scopes == scopes_.end()) return false;
  for (const CrawlScope& scope : scopes->second)
    if (scope.Contains(normalized)) return true;
  return false;
}

bool Crawl::Counted() {
  if (counted_ < settings_.maxPages) {
    ++counted_;
    return true;
  }
  if (!std::exchange(boundMet_, true) && settings_.warn)
    settings_.warn("pageSifter: warning: the crawl stops at PAGESIFTER_CRAWL_MAX=" +
                   std::to_string(settings_.maxPages) + " pages; more were found\r\n");
  return false;
}

// Each file once; an address that is no http(s) URL is no file of ours.
void Crawl::WantFile(File file) {
  const std::optional<std::string> normalized = engine::NormalizedUrl(file.url);
  if (!normalized || !fileUrls_.insert(*normalized).second) return;
  file.url = *normalized;
  files_.push_back(std::move(file));
}

void Crawl::FileFetched(const File& file, const engine::ResourceFetch& fetched) {
  const bool answered = fetched.status && *fetched.status / 100 == 2;
  if (file.kind == FileKind::Robots) {
    if (answered)
      for (const std::string& named : SitemapsInRobots(std::string_view(fetched.body).substr(0, kRobotsMaxBytes)))
        WantFile({named, FileKind::Sitemap, 0, true, file.origin});
    WantFile({file.origin + "/sitemap.xml", FileKind::Sitemap, 0, false, file.origin});
    return;
  }
  const auto refuse = [this, &file](const std::string& why) {
    if (settings_.warn) settings_.warn("pageSifter: warning: sitemap " + file.url + " left out: " + why + "\r\n");
  };
  // A site without the usual sitemap is no news; one named that is missing is.
  if (!answered) return file.named ? refuse(WhyNot(fetched)) : void();
  if (fetched.body.size() > kSitemapMaxBytes) return refuse("larger than 50 MiB");
  const SitemapRead read = ReadSitemap(fetched.body, file.url);
  if (read.refused) return refuse(*read.refused);
  if (read.notice && settings_.warn) settings_.warn("pageSifter: warning: sitemap " + file.url + ": " + *read.notice + "\r\n");
  if (read.kind == SitemapRead::Kind::Index) {
    if (file.level >= 2) return refuse("a sitemap index nested more than two deep");
    for (const std::string& named : read.urls) WantFile({named, FileKind::Sitemap, file.level + 1, true, file.origin});
    return;
  }
  for (const std::string& url : read.urls) Discover(url, 0, file.url);
}

// An entry an earlier run read well is not fetched again: its links feed
// the crawl as they would have had it been fetched now.
void Crawl::Skip(const FrontierEntry& entry, const std::vector<std::string>& links) {
  if (entry.depth >= settings_.depth) return;
  for (const std::string& link : links) Discover(link, entry.depth + 1, entry.url);
}

void Crawl::Wake() {
  if (std::function<void()> ready = std::exchange(ready_, nullptr)) ready();
}

void CrawlSink::Result(const std::string& url, const SlotResult& result) {
  SlotResult placed = result;
  placed.place = crawl_.Fetched(url, result);
  out_.Result(url, placed);
}

}  // namespace app::run
