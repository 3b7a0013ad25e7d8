// TblContext: what the table engine takes from outside itself: the tick
// count and the available memory that the record cache and the write log
// size and age themselves by, where the errors go that a table reports and
// then goes on from, and the random numbers of generated names.
//
// A data manager holds one by shared ownership, given by whoever creates
// it (aaGetDataManager's caller); its record cache and write log use the
// data manager's. SystemTblContext() is the process default. Tests build
// their own to reach the time and size limits without waiting or
// allocating, or to see the messages:
//
//   auto context = std::make_shared<TblContext>(*SystemTblContext());
//   context->tickCount = [&] { return now; };
//   RIrodEzurArurodo table("cheat", &store, context);
//
// The functions may be called from any thread that uses the table.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace hf {

struct TblContext {
  std::function<uint64_t()> tickCount;        // milliseconds of the tick count (not wrapping)
  std::function<uint64_t()> availableMemory;  // bytes of physical memory available now
  // The text of an error that a table reports and then goes on ("Cannot
  // flush changes..."); the window layer shows it in a message box. Empty:
  // the text is dropped.
  std::function<void(const std::string&)> showMessage;
  std::function<int32_t()> randomNumber;  // 0 to 2147483646, for generated names

  void ShowMessage(const std::string& text) const {
    if (showMessage) showMessage(text);
  }
};

// The platform's tick count, the available memory as a 32-bit process saw it
// (at most 2 GiB - 1), a seeded random source, and no message handler.
std::shared_ptr<const TblContext> SystemTblContext();

}  // namespace hf
