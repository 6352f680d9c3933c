#pragma once
// Test helper: how often a text occurs in captured output (log lines, reports), counting
// occurrences that do not overlap.
#include <cstddef>
#include <string>

namespace zelvor_test {

inline size_t countOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

}  // namespace zelvor_test
