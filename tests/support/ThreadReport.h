// What one thread of a threads test saw go wrong: the first few things in its own words, and how many.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

class ThreadReport {
public:
    void Fail(const std::string& what) {
        if (failures_.size() < 5) failures_.push_back(what);
        ++count_;
    }
    bool Clean() const { return count_ == 0; }
    std::string Text() const {
        std::ostringstream out;
        out << count_ << " failures";
        for (const auto& failure : failures_)
            out << "\n  " << failure;
        return out.str();
    }

private:
    std::vector<std::string> failures_;
    int count_ = 0;
};

} // namespace testsupport
