/*
 * Ranks strings either byte by byte, through 256 order numbers and an upper-case map, or by a
 * locale comparison of whole strings. The constructor settles which one applies by testing the
 * order numbers for repeats, and Compare follows that result on each call. One shared collation
 * sits behind a mutex, is built on first request and can be replaced later. CompareWide uses none
 * of this and ranks UTF-16 code units by value.
 */
#include "tableengine/collation.h"

#include <algorithm>
#include <mutex>
#include <numeric>

#include "common/code_page.h"
#include "platform/case_fold.h"
#include "platform/char_collation.h"

namespace hf {

TblCollation::TblCollation(const std::array<uint16_t, 256>& orders, const std::array<uint8_t, 256>& upper,
                           LocaleCompare localeCompare)
    : orders_(orders), upper_(upper), localeCompare_(std::move(localeCompare)) {
  std::array<bool, 256> seen{};
  for (uint16_t o : orders_) {
    // The range test comes first because seen has only 256 slots; a larger number also counts as
    // not distinct.
    if (o > 255 || seen[o]) {
      distinct_ = false;
      break;
    }
    seen[o] = true;
  }
}

std::shared_ptr<const TblCollation> TblCollation::ForCodePage(const std::string& codePage,
                                                              const std::string& localeName) {
  auto cp = std::make_shared<CodePage>(codePage);
  auto chars = std::make_shared<CharCollation>(*cp, localeName);
  std::array<uint8_t, 256> upper{};
  for (int c = 0; c < 256; ++c) upper[c] = chars->Upper(uint8_t(c));
  // The closure holds both objects, so the code page that chars was built from lives as long as
  // the comparison.
  LocaleCompare compare = [cp, chars](std::string_view a, std::string_view b, bool caseInsensitive) {
    return chars->Compare(a, b, caseInsensitive);
  };
  return std::make_shared<TblCollation>(chars->OrderNumbers(), upper, std::move(compare));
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
    // Different bytes with equal order numbers, possible when no locale comparison was given, fall
    // back to byte value and never compare as equal.
    if (x != y) return orders_[x] < orders_[y] ? -1 : (orders_[x] > orders_[y] ? 1 : (x < y ? -1 : 1));
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

namespace {
std::mutex gCollationMutex;
std::shared_ptr<const TblCollation> gCollation;
}  // namespace

std::shared_ptr<const TblCollation> CurrentTblCollation() {
  std::lock_guard lock(gCollationMutex);
  // Building under the lock gives simultaneous first callers the same object; storing null makes
  // the next call build again.
  if (!gCollation) gCollation = TblCollation::ForCodePage(SystemCodePage().Name(), "");
  return gCollation;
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
      x = UpperCodePoint(x);
      y = UpperCodePoint(y);
    }
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

}  // namespace hf
