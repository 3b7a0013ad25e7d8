/*
 * Picks an AES implementation at run time and forwards bulk work to the kernels built for it.
 * Processor checks feed Supported, which DefaultPath consults once, after any choice named in the
 * environment; both answers are kept in function-local statics. The caller then passes the chosen
 * path to DecodeBlocks or EncodeLanes with keys from ExpandKey, which takes no path because the
 * kernels share one key layout. Builds without the kernels report just the portable path and get
 * empty stubs.
 */
#include "container/aes_paths.h"

#include <cstdlib>

#include "container/aes_kernels.h"

namespace hf::aes {

namespace {

#ifdef HF_AES_PATHS
// The features tested for a path must cover the target attributes its kernels are compiled with,
// or a kernel could hit an illegal instruction.
bool ProcessorHas(Path path) {
  __builtin_cpu_init();
  switch (path) {
    case Path::kPortable:
      return true;
    case Path::kAesNi:
      return __builtin_cpu_supports("aes");
    case Path::kVaes256:
      return __builtin_cpu_supports("aes") && __builtin_cpu_supports("avx2") &&
             __builtin_cpu_supports("vaes");
    case Path::kVaes512:
      return __builtin_cpu_supports("aes") && __builtin_cpu_supports("avx512f") &&
             __builtin_cpu_supports("vaes");
  }
  return false;
}
#else
bool ProcessorHas(Path path) {
  return path == Path::kPortable;
}
#endif

Path FindDefaultPath() {
  Path named;
  const char* wanted = std::getenv("HF_AES_PATH");
  // An unknown or unsupported name falls through to the search below, fastest first; named is read
  // only after ParsePath has set it.
  if (wanted != nullptr && ParsePath(wanted, named) && Supported(named)) return named;
  for (Path path : {Path::kVaes512, Path::kVaes256, Path::kAesNi})
    if (Supported(path)) return path;
  return Path::kPortable;
}

}  // namespace

const char* PathName(Path path) {
  switch (path) {
    case Path::kPortable:
      return "portable";
    case Path::kAesNi:
      return "aes-ni";
    case Path::kVaes256:
      return "vaes-256";
    case Path::kVaes512:
      return "vaes-512";
  }
  return "?";
}

// The match is exact and case-sensitive, and path is left untouched on failure.
bool ParsePath(std::string_view name, Path& path) {
  for (Path p : kAllPaths) {
    if (name == PathName(p)) {
      path = p;
      return true;
    }
  }
  return false;
}

bool Supported(Path path) {
  // Indexed by the enum's value, so the entries must stay in the order of Path's enumerators.
  static const bool has[] = {ProcessorHas(Path::kPortable), ProcessorHas(Path::kAesNi),
                             ProcessorHas(Path::kVaes256), ProcessorHas(Path::kVaes512)};
  return has[size_t(path)];
}

Path DefaultPath() {
  static const Path path = FindDefaultPath();
  return path;
}

#ifdef HF_AES_PATHS

void ExpandKey(const uint8_t* key, RoundKeys& keys) {
  internal::ExpandKey(key, keys);
}

void DecodeBlocks(Path path, const RoundKeys& keys, const uint8_t* in, uint8_t* out, size_t blocks,
                  uint8_t* feedback) {
  switch (path) {
    case Path::kAesNi:
      return internal::ni::DecodeBlocks(keys, in, out, blocks, feedback);
    case Path::kVaes256:
      return internal::vaes256::DecodeBlocks(keys, in, out, blocks, feedback);
    case Path::kVaes512:
      return internal::vaes512::DecodeBlocks(keys, in, out, blocks, feedback);
    case Path::kPortable:
      break;
  }
}

namespace {

size_t EncodeWidth(Path path) {
  switch (path) {
    case Path::kAesNi:
      return internal::ni::kEncodeLanes;
    case Path::kVaes256:
      return internal::vaes256::kEncodeLanes;
    case Path::kVaes512:
      return internal::vaes512::kEncodeLanes;
    case Path::kPortable:
      break;
  }
  return 1;
}

}  // namespace

void EncodeLanes(Path path, const RoundKeys& keys, uint8_t* const* buffers, size_t count, size_t blocks,
                 const uint8_t* vector, uint8_t* feedbacks) {
  // As few groups as the path's width allows, of even size.
  size_t width = EncodeWidth(path);
  // Rounding up against the groups still to come keeps sizes within one of each other and never
  // above width: 25 buffers at width 12 go as 9, 8, 8. A count of zero gives no groups.
  for (size_t first = 0, groups = (count + width - 1) / width; groups > 0; --groups) {
    size_t lanes = (count - first + groups - 1) / groups;
    uint8_t* const* group = buffers + first;
    // Each buffer owns 16 feedback bytes, so a group starting at buffer 9 writes from byte 144.
    uint8_t* out = feedbacks + 16 * first;
    switch (path) {
      case Path::kAesNi:
        internal::ni::EncodeLanes(keys, group, lanes, blocks, vector, out);
        break;
      case Path::kVaes256:
        internal::vaes256::EncodeLanes(keys, group, lanes, blocks, vector, out);
        break;
      case Path::kVaes512:
        internal::vaes512::EncodeLanes(keys, group, lanes, blocks, vector, out);
        break;
      case Path::kPortable:
        break;
    }
    first += lanes;
  }
}

#else

// Never called: no path but the portable one is supported.
void ExpandKey(const uint8_t*, RoundKeys&) {}
void DecodeBlocks(Path, const RoundKeys&, const uint8_t*, uint8_t*, size_t, uint8_t*) {}
void EncodeLanes(Path, const RoundKeys&, uint8_t* const*, size_t, size_t, const uint8_t*, uint8_t*) {}

#endif

}  // namespace hf::aes
