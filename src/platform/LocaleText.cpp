#include "LocaleText.h"

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <stdexcept>

#include "Utf16.h"

namespace platform {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

// UTF-16 to UTF-8, with `lone` standing in for an unpaired surrogate.
std::string EncodeUtf8(std::u16string_view text, char32_t lone) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  for (size_t i = 0; i < text.size();) {
    char32_t c = NextCodePoint(text, i);
    AppendUtf8(out, IsSurrogate(c) ? lone : c);
  }
  return out;
}

// UTF-16 in this machine's byte order, as char16_t holds it.
constexpr const char* kUtf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

// How many input bytes one replacement stands for, given the input from a
// sequence the converter cannot take on, and whether the input ends inside it.
using BadSpan = size_t (*)(std::string_view rest, bool cutOff);

// UTF-8: the maximal subpart (Unicode 3.9, Table 3-7; the WHATWG decoder does
// the same): the longest start of a well-formed sequence, at least one byte.
size_t MaximalSubpart(std::string_view rest, bool) {
  const auto lead = static_cast<unsigned char>(rest[0]);
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the range of the byte after the lead
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 1;
  }
  size_t taken = 1;
  while (taken < length && taken < rest.size()) {
    const auto next = static_cast<unsigned char>(rest[taken]);
    if (next < low || next > high) break;
    ++taken;
    low = 0x80;
    high = 0xBF;
  }
  return taken;
}

// A UTF-16 code unit.
size_t OneUnit(std::string_view, bool) { return 2; }

// Any other charset: a byte, or the whole of a sequence cut off at the end.
size_t OneByteOrTheCutOffRest(std::string_view rest, bool cutOff) { return cutOff ? rest.size() : 1; }

class Iconv {
 public:
  Iconv(const std::string& to, const std::string& from) : cd_(iconv_open(to.c_str(), from.c_str())) {
    if (cd_ == reinterpret_cast<iconv_t>(-1))
      throw std::runtime_error("cannot convert between " + from + " and " + to);
  }
  ~Iconv() { iconv_close(cd_); }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  // Converts `in` into units of Char, starting with room for `guess` units;
  // a sequence it cannot take becomes `bad`.
  template <typename Char>
  std::basic_string<Char> Run(std::string_view in, size_t guess, Char bad, BadSpan span) {
    std::basic_string<Char> out(guess + 1, Char());
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    size_t used = 0;  // bytes of `out`
    auto grow = [&out] { out.resize(out.size() * 2); };
    while (srcLeft > 0) {
      char* dst = reinterpret_cast<char*>(out.data()) + used;
      size_t dstLeft = out.size() * sizeof(Char) - used;
      size_t rc = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
      used = out.size() * sizeof(Char) - dstLeft;
      if (rc != static_cast<size_t>(-1)) break;
      if (errno == E2BIG) {
        grow();
        continue;
      }
      // EILSEQ: a sequence the converter cannot take; EINVAL: one cut off by the end.
      if (out.size() * sizeof(Char) - used < sizeof(Char)) grow();
      std::memcpy(reinterpret_cast<char*>(out.data()) + used, &bad, sizeof(Char));
      used += sizeof(Char);
      size_t skip = std::min(span(std::string_view(src, srcLeft), errno == EINVAL), srcLeft);
      src += skip;
      srcLeft -= skip;
    }
    out.resize(used / sizeof(Char));
    return out;
  }

 private:
  iconv_t cd_;
};

}  // namespace

bool IsUtf8Charset(std::string_view charset) { return charset == "UTF-8" || charset == "utf8"; }

const std::string& LocaleCharset() {
  static const std::string charset = [] {
    const char* ctype = std::setlocale(LC_CTYPE, nullptr);
    if (!ctype || std::strcmp(ctype, "C") == 0 || std::strcmp(ctype, "POSIX") == 0)
      return std::string("UTF-8");
    std::string name = nl_langinfo(CODESET);
    return name.empty() ? std::string("UTF-8") : name;
  }();
  return charset;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  // No UTF-8 sequence, well-formed or not, takes more UTF-16 units than it has bytes.
  return Iconv(kUtf16, "UTF-8").Run<char16_t>(text, text.size(), kReplacement, MaximalSubpart);
}

std::string Utf16ToUtf8(std::u16string_view text) { return EncodeUtf8(text, kReplacement); }

std::u16string CharsetToUtf16(std::string_view text, const std::string& charset) {
  if (IsUtf8Charset(charset)) return Utf8ToUtf16(text);
  return Iconv(kUtf16, charset).Run<char16_t>(text, text.size(), kReplacement, OneByteOrTheCutOffRest);
}

std::u16string LocaleToUtf16(std::string_view text) { return CharsetToUtf16(text, LocaleCharset()); }

std::string Utf16ToLocale(std::u16string_view text) {
  text = text.substr(0, text.find(u'\0'));
  const std::string& charset = LocaleCharset();
  if (IsUtf8Charset(charset)) return EncodeUtf8(text, U'?');
  Iconv conv(charset + "//TRANSLIT", kUtf16);
  std::string_view bytes(reinterpret_cast<const char*>(text.data()), text.size() * 2);
  return conv.Run<char>(bytes, text.size() * 2, '?', OneUnit);
}

}  // namespace platform
