#include "Gunzip.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <new>

#include "ScopeExit.h"

namespace app::run {
namespace {

constexpr size_t kStep = 1u << 20;  // bytes the output grows by: touched memory follows what was inflated

Gunzipped Failed(Gunzipped::Problem problem) {
  Gunzipped failed;
  failed.problem = problem;
  return failed;
}

}  // namespace

bool IsGzip(std::string_view bytes) { return bytes.size() >= 2 && bytes[0] == '\x1f' && bytes[1] == '\x8b'; }

Gunzipped Gunzip(std::string_view compressed, size_t maxBytes) {
  z_stream stream{};
  // 16 + MAX_WBITS: a gzip header and trailer (CRC and length checked), not a raw or zlib stream.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) throw std::bad_alloc();
  vcl::ScopeExit end([&] { inflateEnd(&stream); });

  Gunzipped out;
  std::string& bytes = out.bytes;
  // One byte over the bound tells that the data goes on past it. The capacity is reserved once, so the
  // buffer is never copied while it grows; only the pages written to are backed by memory.
  bytes.reserve(maxBytes + 1);
  size_t produced = 0;
  std::string_view input = compressed;
  for (;;) {
    if (produced == bytes.size()) {
      if (bytes.size() > maxBytes) return Failed(Gunzipped::Problem::TooLarge);
      bytes.resize(std::min(bytes.size() + kStep, maxBytes + 1));
    }
    const size_t inputChunk = std::min<size_t>(input.size(), std::numeric_limits<uInt>::max());
    const size_t outputRoom = std::min<size_t>(bytes.size() - produced, std::numeric_limits<uInt>::max());
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = static_cast<uInt>(inputChunk);
    stream.next_out = reinterpret_cast<Bytef*>(bytes.data() + produced);
    stream.avail_out = static_cast<uInt>(outputRoom);
    const int status = inflate(&stream, Z_NO_FLUSH);
    input.remove_prefix(inputChunk - stream.avail_in);
    produced += outputRoom - stream.avail_out;
    if (produced > maxBytes) return Failed(Gunzipped::Problem::TooLarge);
    if (status == Z_STREAM_END) {
      if (!IsGzip(input)) break;
      inflateReset(&stream);  // another member follows, as `cat a.gz b.gz` makes
      continue;
    }
    if (status == Z_MEM_ERROR) throw std::bad_alloc();
    if (status != Z_OK && status != Z_BUF_ERROR) return Failed(Gunzipped::Problem::Corrupt);
    // Room for output left over, and no input: the stream ends before its end.
    if (input.empty() && stream.avail_out > 0) return Failed(Gunzipped::Problem::CutShort);
  }
  bytes.resize(produced);
  bytes.shrink_to_fit();
  return out;
}

}  // namespace app::run
