// TPageCache: the deciphered payloads of recently used container pages, so
// that a page read again soon costs a copy instead of a file read, a checksum
// and a decryption.
//
// Owned by TPageFileManager, which fills it from every whole-payload read
// that passed its checksum and decoding and from every whole-payload write
// (the plain bytes, taken before they are encoded), and drops a page whenever
// it is written in part or a write fails. Pages are written only through the
// page manager and the container file is not written by anyone else while it
// is open (its sharing mode denies other writers), so an entry always equals
// what a read from the file would return.
//
// An entry remembers the key its payload was decoded with: a read under
// another key does not find it (a wrong key decodes to other bytes). Pages
// stored without encryption match any key, as their decoding ignores it.
//
// Bounded: at most Capacity() payloads, replaced in clock order (a page used
// since the hand last passed it gets a second chance). Capacity 0 turns the
// cache off. Not thread-safe; the page manager's caller serializes calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace hf {

class TPageCache {
 public:
  struct Entry {
    int32_t nextPage;
    uint32_t checksum;
    uint8_t pageType;
    uint8_t encryptionType;
    uint8_t checksumType;
    const uint8_t* payload;  // payload size bytes
  };

  // The bytes a cache for pages of payloadSize may take by default.
  static size_t& DefaultLimitBytes();

  TPageCache(int payloadSize, size_t limitBytes);

  size_t Capacity() const { return capacity_; }
  size_t Count() const { return count_; }
  void Clear();

  // The entry of pageNo decoded under key, or nullptr.
  const Entry* Find(int32_t pageNo, const std::string& key);
  // Keeps a copy of payload (payload size bytes) as pageNo's plain bytes;
  // key is the key it was (or will be) encoded with. Returns the entry, valid
  // until the next call (nullptr when the cache is off).
  Entry* Store(int32_t pageNo, const std::string& key, const Entry& header, const uint8_t* payload);
  void Forget(int32_t pageNo);

 private:
  struct Slot {
    int32_t pageNo = -1;
    int keyId = -1;  // -1: stored without encryption, matches any key
    bool used = false;
    Entry entry{};
    std::unique_ptr<uint8_t[]> payload;
  };

  int KeyId(const std::string& key);
  size_t TakeSlot();

  int payloadSize_;
  size_t capacity_;
  size_t count_ = 0;
  size_t hand_ = 0;
  std::vector<Slot> slots_;  // grows to the capacity as pages arrive
  std::vector<int32_t> slotOfPage_;  // page number -> slot + 1, 0 when not cached
  std::vector<std::string> keys_;
};

}  // namespace hf
