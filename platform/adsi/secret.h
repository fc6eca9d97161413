// A password copy whose bytes are wiped when its owner goes, whichever way the call ends.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace adsi {

class Secret {
public:
    explicit Secret(std::string_view text) : m_text(text) {}
    // A short text stays behind in the source's own buffer after the move: wiped too.
    explicit Secret(std::string&& text) : m_text(std::move(text)) { wipe(text); }
    ~Secret() { wipe(m_text); }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;

    const std::string& str() const { return m_text; }
    const char* c_str() const { return m_text.c_str(); }
    std::size_t size() const { return m_text.size(); }
    bool empty() const { return m_text.empty(); }

private:
    static void wipe(std::string& s)
    {
        s.resize(s.capacity());
        // Through a volatile pointer, so the stores cannot be dropped as dead.
        volatile char* p = s.data();
        for (std::size_t i = 0; i < s.size(); ++i)
            p[i] = 0;
        s.clear();
    }

    std::string m_text;
};

} // namespace adsi
