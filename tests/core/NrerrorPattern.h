#pragma once
// The exact standard-error text of nrerror, as a regular expression for death tests.

#include <string>

// Matches exactly the three lines that nrerror writes for this message, nothing before or after.
inline std::string nrerrorPattern(const std::string& message) {
    const std::string text = "Numerical Recipes run-time error...\n" + message + "\n...now exiting to system...\n";
    std::string pattern = "^";
    for (const char c : text) {
        if (std::string(".[]{}()\\*+?^$|").find(c) != std::string::npos)
            pattern += '\\';
        pattern += c;
    }
    return pattern + "$";
}
