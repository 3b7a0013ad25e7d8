// The message a test expects from a failing call:
//
//   EXPECT_EQ(MessageOf([&] { table.Open(); }), "DOdarEvuzivo.OpenTable - ...");
//
// gives the message of the hf::Exception the call raises, or "(no error)"
// when it raises none (other exceptions pass through).
#pragma once

#include <string>
#include <utility>

#include "common/exception.h"

namespace hf::test {

template <typename F>
std::string MessageOf(F&& f) {
  try {
    std::forward<F>(f)();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(no error)";
}

}  // namespace hf::test
