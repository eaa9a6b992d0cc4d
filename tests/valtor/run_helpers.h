// Building answer files and looking into the records of an in-memory run.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "valtor/run.h"

namespace valtor::testing {

// One answer per record.
inline std::string answers(std::initializer_list<std::string_view> records) {
    std::string text;
    for (auto r : records) {
        text.append(r);
        text.append("\r\n");
    }
    return text;
}

inline std::string answers(const std::vector<std::string>& records) {
    std::string text;
    for (const auto& r : records) {
        text.append(r);
        text.append("\r\n");
    }
    return text;
}

// A rural 50 m point stack without a building or complex terrain: the
// answers up to and including the complex-terrain question.
inline const std::initializer_list<std::string_view> kRuralStack = {"100", "50", "2", "15", "400",
                                                                    "293", "0",  "2", "N",  "N"};

inline std::string join(std::initializer_list<std::initializer_list<std::string_view>> parts) {
    std::string text;
    for (auto part : parts) text += answers(part);
    return text;
}

inline bool contains(const std::vector<std::string>& lines, std::string_view text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

inline std::size_t indexOf(const std::vector<std::string>& lines, std::string_view text) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find(text) != std::string::npos) return i;
    return lines.size();
}

// The distances (first column, F7.0) of the table rows written between the
// line holding `from` and the next line holding `to`.
inline std::vector<float> rowDistances(const std::vector<std::string>& lines, std::string_view from,
                                       std::string_view to, std::size_t start = 0) {
    std::vector<float> xs;
    std::size_t i = start;
    while (i < lines.size() && lines[i].find(from) == std::string::npos) ++i;
    for (++i; i < lines.size() && lines[i].find(to) == std::string::npos; ++i) {
        const std::string& l = lines[i];
        if (l.size() == 78 && l[7] == '.') xs.push_back(std::stof(l.substr(1, 7)));
    }
    return xs;
}

}  // namespace valtor::testing
