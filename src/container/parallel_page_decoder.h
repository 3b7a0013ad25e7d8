// ParallelPageDecoder: checks and deciphers a run of stored pages with a
// second thread beside the caller. TCfsContainer's long reads hand it the
// whole pages of each run they read ahead (StoredPageRun): deciphering is
// most of a long encrypted read's processor time, and pages do not need
// each other, so a second core halves it.
//
// The caller and the worker take pages one by one from a shared counter,
// so the caller never waits for the worker to start: a worker that no core
// runs (a busy machine) takes nothing and the caller decodes the whole run
// itself; at the end the caller waits only for the page the worker is on.
// The worker deciphers with a cipher of its own, keyed with the same key,
// through TPageFileManager::DecodeStoredPageWith, which touches no page
// manager; the caller's pages go through the page manager as before.
//
//   ParallelPageDecoder decoder;
//   int error = 0;
//   int decoded = decoder.Decode(pm, key, run, count, out, &error);
//
// The worker thread starts with the first run worth sharing and stops in
// the destructor. Not thread-safe: one caller at a time, like the
// container that owns it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "container/cipher.h"
#include "container/page_file_manager.h"

namespace hf {

class ParallelPageDecoder {
 public:
  ParallelPageDecoder() = default;
  ~ParallelPageDecoder();
  ParallelPageDecoder(const ParallelPageDecoder&) = delete;
  ParallelPageDecoder& operator=(const ParallelPageDecoder&) = delete;

  // Decodes count consecutive stored pages (page header and payload each,
  // pm.PageSize() apart from stored on) into out (pm.PageDataSize() bytes
  // each, one after the other), as pm.DecodeStoredPage(page, plain, key)
  // would each. Returns the number of pages decoded from the first on
  // before the first that fails; that page's error code (-11 or -12) goes
  // to *error, else *error is 0.
  int Decode(TPageFileManager& pm, const std::string& key, const uint8_t* stored, int count, uint8_t* out,
             int* error);

  // Runs shorter than this are decoded by the caller alone: handing pages
  // over costs a wake-up of the worker.
  static constexpr int kMinSharedPages = 8;

 private:
  // A run being decoded: what the worker needs, and the pages' outcomes.
  struct Run {
    const uint8_t* stored = nullptr;
    uint8_t* out = nullptr;
    int count = 0;
    int pageSize = 0;
    std::string key;             // the cipher key, the page key put in for an empty one
    std::atomic<int> next{0};    // the next page to take
    std::atomic<int> failed{0};  // count when none failed, else the lowest page that did
    int error = 0;               // the code of that page (guarded by mutex_)
  };
  void Work();
  // Decodes the pages of the run that this thread takes; cipher is the
  // thread's own (null: the page manager's, on the caller's thread).
  void TakePages(Run& run, TPageFileManager* pm, TCipher_Rijndael* cipher);
  void NoteFailure(Run& run, int page, int error);
  bool Worthwhile(const uint8_t* stored, int count) const;

  std::thread worker_;
  std::mutex mutex_;
  std::condition_variable wake_;       // the worker waits for a run or the stop
  std::condition_variable idle_;       // the caller waits for the worker to leave a run
  Run* offered_ = nullptr;             // a run the worker may join (guarded by mutex_)
  std::atomic<bool> offering_{false};  // offered_ is set: what the worker looks out for
  // How long the worker looks out for the next run before it sleeps.
  static constexpr std::chrono::microseconds kLookOut{50};
  bool busy_ = false;  // the worker is in a run (guarded by mutex_)
  bool stop_ = false;  // guarded by mutex_
  // The worker's cipher and its key (the worker's alone).
  std::unique_ptr<TCipher_Rijndael> cipher_;
  std::string cipherKey_;
};

}  // namespace hf
