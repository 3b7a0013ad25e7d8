#include "tableengine/collation.h"

#include <algorithm>
#include <mutex>
#include <numeric>

#include "common/code_page.h"

namespace hf {

namespace {

// Simple upper-case mapping of the code points that single-byte code pages
// hold (Latin-1, Latin Extended-A, Greek and Cyrillic); the C library's
// mapping depends on the process locale, which the engine does not set.
char32_t SimpleUpper(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c < 0xE0) return c;
  if (c <= 0xFE) return c == 0xF7 ? c : c - 0x20;
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x137) return (c & 1) ? c - 1 : c;
  if (c == 0x131) return 'I';
  if (c >= 0x139 && c <= 0x148) return (c & 1) ? c : c - 1;
  if (c >= 0x14A && c <= 0x177) return (c & 1) ? c - 1 : c;
  if (c >= 0x179 && c <= 0x17E) return (c & 1) ? c : c - 1;
  if (c == 0x192) return 0x191;
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

}  // namespace

TblCollation::TblCollation(const std::array<uint16_t, 256>& orders, const std::array<uint8_t, 256>& upper,
                           LocaleCompare localeCompare)
    : orders_(orders), upper_(upper), localeCompare_(std::move(localeCompare)) {
  std::array<bool, 256> seen{};
  for (uint16_t o : orders_) {
    if (o > 255 || seen[o]) {
      distinct_ = false;
      break;
    }
    seen[o] = true;
  }
}

std::shared_ptr<const TblCollation> TblCollation::ForCodePage(const std::string& codePage) {
  CodePage cp(codePage);
  std::array<uint8_t, 256> bytes;
  std::iota(bytes.begin(), bytes.end(), 0);
  std::array<uint8_t, 256> byPoint = bytes;
  std::stable_sort(byPoint.begin(), byPoint.end(),
                   [&](uint8_t x, uint8_t y) { return cp.Decode(x) < cp.Decode(y); });
  std::array<uint16_t, 256> orders{};
  for (int i = 0; i < 256; ++i) orders[byPoint[i]] = uint16_t(i);
  std::array<uint8_t, 256> upper{};
  for (int c = 0; c < 256; ++c) {
    char32_t point = cp.Decode(uint8_t(c));
    char32_t up = SimpleUpper(point);
    auto encoded = cp.Encode(up);
    upper[c] = encoded ? *encoded : uint8_t(c);
  }
  return std::make_shared<TblCollation>(orders, upper);
}

int TblCollation::Compare(std::string_view a, std::string_view b, bool caseInsensitive) const {
  if (!distinct_ && localeCompare_) return localeCompare_(a, b, caseInsensitive);
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    uint8_t x = uint8_t(a[i]);
    uint8_t y = uint8_t(b[i]);
    if (caseInsensitive) {
      x = upper_[x];
      y = upper_[y];
    }
    if (x != y) return orders_[x] < orders_[y] ? -1 : (orders_[x] > orders_[y] ? 1 : (x < y ? -1 : 1));
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

namespace {
std::mutex gCollationMutex;
std::shared_ptr<const TblCollation> gCollation;
}  // namespace

const TblCollation& CurrentTblCollation() {
  std::lock_guard lock(gCollationMutex);
  if (!gCollation) gCollation = TblCollation::ForCodePage(SystemCodePage().Name());
  return *gCollation;
}

void SetTblCollation(std::shared_ptr<const TblCollation> collation) {
  std::lock_guard lock(gCollationMutex);
  gCollation = std::move(collation);
}

int CompareWide(std::u16string_view a, std::u16string_view b, bool caseInsensitive) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    char32_t x = a[i];
    char32_t y = b[i];
    if (caseInsensitive) {
      x = SimpleUpper(x);
      y = SimpleUpper(y);
    }
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

}  // namespace hf
