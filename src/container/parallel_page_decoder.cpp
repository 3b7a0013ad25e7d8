#include "container/parallel_page_decoder.h"

#include <chrono>

namespace hf {

ParallelPageDecoder::~ParallelPageDecoder() {
  if (!worker_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  worker_.join();
}

bool ParallelPageDecoder::Worthwhile(const uint8_t* stored, int count) const {
  // Unencrypted pages are only copied: a wake-up costs about as much as
  // that. The first page stands for the run (a file's pages share a key).
  static const bool twoCores = std::thread::hardware_concurrency() >= 2;
  return twoCores && count >= kMinSharedPages && stored[9] == kEncryptionRijndael;
}

int ParallelPageDecoder::Decode(TPageFileManager& pm, const std::string& key, const uint8_t* stored,
                                int count, uint8_t* out, int* error) {
  Run run;
  run.stored = stored;
  run.out = out;
  run.count = count;
  run.pageSize = pm.PageSize();
  run.failed = count;
  run.key = key.empty() ? pm.PageKey() : key;
  bool shared = Worthwhile(stored, count);
  if (shared) {
    if (!worker_.joinable()) worker_ = std::thread([this] { Work(); });
    {
      std::lock_guard<std::mutex> lock(mutex_);
      offered_ = &run;
      offering_.store(true, std::memory_order_release);
    }
    wake_.notify_one();
  }
  TakePages(run, &pm, nullptr);
  if (shared) {
    // The worker joins no more; wait for it to finish the page it is on.
    std::unique_lock<std::mutex> lock(mutex_);
    offered_ = nullptr;
    offering_.store(false, std::memory_order_relaxed);
    idle_.wait(lock, [this] { return !busy_; });
  }
  int failed = run.failed.load();
  *error = failed < count ? run.error : 0;
  return failed;
}

void ParallelPageDecoder::TakePages(Run& run, TPageFileManager* pm, TCipher_Rijndael* cipher) {
  int dataSize = run.pageSize - TPageFileManager::kPageHeaderSize;
  for (int page; (page = run.next.fetch_add(1)) < run.count;) {
    // Past a failed page nothing more is wanted.
    if (page > run.failed.load(std::memory_order_relaxed)) break;
    const uint8_t* stored = run.stored + size_t(page) * size_t(run.pageSize);
    uint8_t* plain = run.out + size_t(page) * size_t(dataSize);
    int error;
    if (pm != nullptr)
      error = pm->DecodeStoredPage(stored, plain, run.key) ? 0 : pm->LastError();
    else
      error = TPageFileManager::DecodeStoredPageWith(cipher, stored, plain, run.pageSize);
    if (error != 0) NoteFailure(run, page, error);
  }
}

void ParallelPageDecoder::NoteFailure(Run& run, int page, int error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (page < run.failed.load()) {
    run.failed = page;
    run.error = error;
  }
}

void ParallelPageDecoder::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (offered_ == nullptr && !stop_) {
      // A sequential reader asks again within microseconds; waking a
      // sleeping thread takes about as long as its share of a run, so the
      // worker looks out for the next run a little while before it sleeps.
      lock.unlock();
      auto until = std::chrono::steady_clock::now() + kLookOut;
      while (!offering_.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
      lock.lock();
    }
    wake_.wait(lock, [this] { return stop_ || offered_ != nullptr; });
    if (stop_) return;
    Run& run = *offered_;
    offered_ = nullptr;
    offering_.store(false, std::memory_order_relaxed);
    busy_ = true;
    lock.unlock();
    TCipher_Rijndael* cipher = nullptr;
    try {
      if (!cipher_ || cipherKey_ != run.key) {
        if (!cipher_) cipher_ = std::make_unique<TCipher_Rijndael>();
        cipher_->InitKey(run.key);
        cipherKey_ = run.key;
      }
      cipher = cipher_.get();
    } catch (const Exception&) {
      // Keying failed: the caller's thread decodes the run alone.
    }
    if (cipher != nullptr) TakePages(run, nullptr, cipher);
    lock.lock();
    busy_ = false;
    idle_.notify_one();
  }
}

}  // namespace hf
