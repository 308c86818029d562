// Catches everything the console writes while it lives, for tests that
// compare output without a process of their own.
#ifndef KOLVAXEN_TESTS_SUPPORT_CAPTURED_OUTPUT_H_
#define KOLVAXEN_TESTS_SUPPORT_CAPTURED_OUTPUT_H_

#include <string>
#include <string_view>

#include "console/console.h"

namespace kolvaxen {

class CapturedOutput {
 public:
  CapturedOutput() {
    current() = &text_;
    SetOutputSink(&Append);
  }
  ~CapturedOutput() {
    SetOutputSink(nullptr);
    current() = nullptr;
  }
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  // What the run wrote, held output included.
  const std::string& text() {
    FlushOutput();
    return text_;
  }
  void Clear() { text_.clear(); }

 private:
  static std::string*& current() {
    static std::string* text = nullptr;
    return text;
  }
  static bool Append(std::string_view bytes, std::size_t* written, std::string*) {
    current()->append(bytes);
    *written = bytes.size();
    return true;
  }

  std::string text_;
};

}  // namespace kolvaxen

#endif  // KOLVAXEN_TESTS_SUPPORT_CAPTURED_OUTPUT_H_
