/*
 * Passes the running checksum straight to libdeflate and returns its result.
 */
#include "container/crc32.h"

#include <libdeflate.h>

namespace hf {

uint32_t Crc32(uint32_t crc, const void* data, size_t size) {
  return libdeflate_crc32(crc, data, size);
}

}  // namespace hf
