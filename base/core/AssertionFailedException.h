#pragma once
// AssertionFailedException: thrown when the developer picks "Throw" in the
// assertion dialog, so that the code around a failed assertion can be
// stepped through its unwinding. Deliberately outside the Exception family:
// handlers for Exception must not swallow it.
#include <utility>

#include "base/core/String.h"

namespace base::core {

class AssertionFailedException {
public:
    explicit AssertionFailedException(String text) : mText(std::move(text)) {}

    // The formatted failure text.
    const String& getText() const { return mText; }

private:
    String mText;
};

}  // namespace base::core
