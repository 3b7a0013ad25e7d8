// TmtbDBEng: key comparison: field and key order, prefix keys and the
// low and high patterns of a range.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/byte_order.h"
#include "common/real48.h"
#include "minitable/db_engine.h"
#include "minitable/mtb_errors.h"

namespace hf {

namespace {

constexpr uint32_t kTopBit = 0x80000000u;

int SignOf(long double d) {
  // A NaN difference, such as infinity minus infinity, counts as equal; without this it would fall
  // through to 1 whichever way round the operands stood.
  if (std::isnan(d)) return 0;
  // Differences a 6-byte real cannot hold count as equal.
  if (std::fabs(d) < std::ldexp(1.0L, -129)) return 0;
  return d < 0 ? -1 : 1;
}

uint8_t Fold(uint8_t c, bool ci) {
  return (ci && c >= 'a' && c <= 'z') ? uint8_t(c - 32) : c;
}

int CompareText(const uint8_t* a, const uint8_t* b, int limit, bool ci) {
  for (int i = 0; i < limit; ++i) {
    uint8_t ca = Fold(a[i], ci), cb = Fold(b[i], ci);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
  return 0;
}

bool AllZero(const uint8_t* p, int n) {
  for (int i = 0; i < n; ++i)
    if (p[i]) return false;
  return true;
}

double RealAt(const uint8_t* p) {
  return Real48ToDouble(std::span<const uint8_t, kReal48Size>(p, kReal48Size));
}

}  // namespace

// ---- comparisons ------------------------------------------------------------------

int TmtbDBEng::CompareField(const TFieldDef& f, const uint8_t* a, const uint8_t* b, bool ci,
                            int limit) const {
  const uint8_t* va = a + f.offset;
  const uint8_t* vb = b + f.offset;
  switch (f.type) {
    case 'A':
    case 'I': {
      int32_t d = int32_t(uint32_t(GetI32(va)) - uint32_t(GetI32(vb)));
      return d < 0 ? -1 : (d > 0 ? 1 : 0);
    }
    case 'B':
      return va[0] < vb[0] ? -1 : (va[0] > vb[0] ? 1 : 0);
    case 'C':
    case 'D':
    case 'F':
      return SignOf((long double)GetF64(va) - (long double)GetF64(vb));
    case 'R':
      return SignOf((long double)RealAt(va) - (long double)RealAt(vb));
    case 'S': {
      int lim = f.size - 1;
      // The last byte of a text field is left out, and a positive limit can only shorten this:
      // size 21 compares 20 bytes, or 5 with limit 5.
      if (limit > 0 && limit < lim) lim = limit;
      return CompareText(va, vb, lim, ci);
    }
    default:
      throw EViduDoDBError(mtb_text::kTableOps);
  }
}

int TmtbDBEng::CompareIndexFields(int index, const uint8_t* a, const uint8_t* b) const {
  const TIndexDef& x = def_.indexes[size_t(index)];
  bool ci = x.options & kIndexCaseInsensitive;
  bool desc = x.options & kIndexDescending;
  for (int k = 0; k < x.keyCount; ++k) {
    int f = x.keyFields[size_t(k)];
    int c;
    // Unless both state bytes are 1 they decide the order themselves: 0 (null) comes before a
    // value and 2 after it. Two nulls give 0, and the next key field decides.
    if (a[f] != 1 || b[f] != 1)
      c = int(a[f]) - int(b[f]);
    else
      c = CompareField(def_.fields[size_t(f)], a, b, ci, 0);
    if (c) return desc ? -c : c;
  }
  return 0;
}

int TmtbDBEng::CompareKeys(int index, const uint8_t* a, const uint8_t* b) {
  int c = CompareIndexFields(index, a, b);
  // Equal secondary keys are ordered by the primary index, using that index's own direction and
  // case options.
  if (c || index == 0) return c;
  return CompareIndexFields(0, a, b);
}

// Ranks a full record image against the short key made by MakePrefix, slot by slot. A result of 0
// means the prefix does not settle the order, not that the keys are equal.
int TmtbDBEng::ComparePrefix(int index, const uint8_t* key, const uint8_t* prefix) {
  const TIndexDef& x = def_.indexes[size_t(index)];
  for (const KeySegment& s : x.layout) {
    uint32_t opts = s.fromPrimary ? def_.indexes[0].options : x.options;
    bool desc = opts & kIndexDescending;
    bool ci = opts & kIndexCaseInsensitive;
    const TFieldDef& f = def_.fields[size_t(s.field)];
    int pk = key[s.field];
    const uint8_t* p = prefix + s.offset;
    const uint8_t* kv = key + f.offset;
    int c = 0;
    // State 2, set by the range patterns, ranks above whatever the slot holds, so the slot is not
    // read.
    if (pk == 2) {
      c = 1;
    } else {
      switch (f.type) {
        case 'A':
        case 'I': {
          bool pnull = AllZero(p, 4), knull = pk != 1;
          if (pnull || knull) {
            // An all-zero slot stands for null. A null prefix against a real key gives 1 - 0 = 1,
            // the reverse gives -1, and two nulls give 0.
            c = int(pnull) - int(knull);
          } else {
            int32_t d = int32_t(uint32_t(GetI32(kv)) - (GetU32(p) ^ kTopBit));
            c = d < 0 ? -1 : (d > 0 ? 1 : 0);
          }
          break;
        }
        case 'C':
        case 'D':
        case 'F': {
          // Part of a double cannot be ranked, and going on to later slots would let a minor field
          // decide, so the comparison ends undecided.
          if (s.length < 8) return 0;
          bool pnull = AllZero(p, 8), knull = pk != 1;
          if (pnull || knull)
            c = int(pnull) - int(knull);
          else
            c = SignOf((long double)GetF64(kv) - (long double)GetF64(p));
          break;
        }
        case 'S': {
          uint8_t k0 = pk == 1 ? kv[0] : 0;
          if (pk != 1 || p[0] == 0)
            c = int(k0) - int(p[0]);
          else
            c = CompareText(kv, p, std::min<int>(s.length, f.size), ci);
          break;
        }
        default:
          return 0;  // Boolean and 6-byte real slots leave the order to the record
      }
    }
    if (c) {
      c = c < 0 ? -1 : 1;
      return desc ? -c : c;
    }
  }
  return 0;
}

void TmtbDBEng::MakePrefix(int index, const uint8_t* image, uint8_t* prefix) const {
  std::memset(prefix, 0, kKeyPrefixSize);
  for (const KeySegment& s : def_.indexes[size_t(index)].layout) {
    if (image[s.field] != 1) continue;
    const TFieldDef& f = def_.fields[size_t(s.field)];
    uint8_t* p = prefix + s.offset;
    std::memcpy(p, image + f.offset, size_t(s.length));
    if (IsIntegerType(f.type) && s.length >= 4) {
      // Flips the sign bit so that 0 is stored as 00 00 00 80 and differs from a null slot;
      // ComparePrefix flips it back.
      p[3] ^= 0x80;
    } else if (IsFloatType(f.type) && s.length >= 8 && GetF64(image + f.offset) == 0.0) {
      // Turns 0.0 into -0.0, which compares equal but is not all zero bytes, so it is not taken
      // for null.
      p[s.length - 1] = 0x80;
    }
  }
}

// Fills an image that sorts ahead of records with key values: key states become 0 on an ascending
// index and 2 on a descending one, where the reversed sign brings 2 to the front.
void TmtbDBEng::LowPattern(int index, uint8_t* image) const {
  ClearRecord(image);
  auto mark = [&](const TIndexDef& x, bool low) {
    bool desc = x.options & kIndexDescending;
    for (int k = 0; k < x.keyCount; ++k) image[x.keyFields[size_t(k)]] = (desc == low) ? 2 : 0;
  };
  // The primary index is marked first so that the selected index, marked second, wins where both
  // use a field.
  mark(def_.indexes[0], true);
  mark(def_.indexes[size_t(index)], true);
}

void TmtbDBEng::HighPattern(int index, uint8_t* image) const {
  ClearRecord(image);
  auto mark = [&](const TIndexDef& x) {
    bool desc = x.options & kIndexDescending;
    for (int k = 0; k < x.keyCount; ++k) image[x.keyFields[size_t(k)]] = desc ? 0 : 2;
  };
  mark(def_.indexes[0]);
  mark(def_.indexes[size_t(index)]);
}

}  // namespace hf
