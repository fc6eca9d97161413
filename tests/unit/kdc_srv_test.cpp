// The realm's KDCs from a DNS answer: crafted messages, built byte by byte, against libresolv's
// parser and the order RFC 2782 gives SRV records.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "adsi/kdclookup.h"

namespace {

using adsi::KdcName;

// Writes v as two bytes, high byte first, as DNS fields are laid out; 600 becomes 0x02 0x58, and
// only the low 16 bits of v survive the char casts.
std::string u16(unsigned v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xff)}; }

// A name as labels; a trailing pointer continues it at another offset in the message.
std::string name(const std::string& dotted, int pointer = -1)
{
    // Encodes each dot-separated part as a length byte followed by its text, so "dc1.sentaro.test"
    // becomes \3dc1\7sentaro\4test; an empty string yields no labels at all, only the final zero
    // byte.
    std::string out;
    std::size_t start = 0;
    while (start < dotted.size()) {
        std::size_t dot = dotted.find('.', start);
        if (dot == std::string::npos)
            dot = dotted.size();
        out += static_cast<char>(dot - start);
        out += dotted.substr(start, dot - start);
        start = dot + 1;
    }
    // A pointer replaces the closing zero: the top two bits 0xC000 mark it, and the low 14 bits
    // hold the offset, so pointer 27 gives the bytes 0xC0 0x1B.
    if (pointer >= 0)
        return out + u16(0xC000u | static_cast<unsigned>(pointer));
    return out + '\0';
}

// DNS type codes for SRV, A and CNAME, and the IN class.
constexpr unsigned kSrv = 33, kA = 1, kCname = 5, kIn = 1;
// Encoded by name(), this is 29 bytes (labels of 9, 4, 7 and 4 plus five length and end bytes), so
// the question ends at 12 + 29 + 4 = 45, the offset the truncation cases build on.
const std::string kQuestionName = "_kerberos._tcp.sentaro.test";
// Offset of "sentaro.test" in the question, for compressed names.
constexpr int kDomainAt = 12 + 1 + 9 + 1 + 4;

std::string record(const std::string& owner, unsigned type, const std::string& data, unsigned cls = kIn)
{
    // The TTL is written as two 16-bit halves, 0 and 600, giving 600 seconds; the data length is
    // taken from data, so callers that want a mismatch must build the data themselves.
    return owner + u16(type) + u16(cls) + u16(0) + u16(600) + u16(static_cast<unsigned>(data.size())) + data;
}

std::string srv(unsigned priority, unsigned weight, unsigned port, const std::string& target)
{
    // Owner 0xC00C points at offset 12, where the question name starts right after the 12-byte
    // header; the data is priority, weight and port, then the target name.
    return record(u16(0xC00C), kSrv, u16(priority) + u16(weight) + u16(port) + target);
}

// A response holding the question and these answers; answerCount overrides the header's count.
std::string message(const std::vector<std::string>& answers, int answerCount = -1)
{
    // An explicit count lets the header disagree with the records actually appended.
    const unsigned count =
        answerCount >= 0 ? static_cast<unsigned>(answerCount) : static_cast<unsigned>(answers.size());
    // ID, flags 0x8180 (a response with recursion desired and available and no error), one
    // question, the answer count, and no authority or additional records.
    std::string m = u16(0x1234) + u16(0x8180) + u16(1) + u16(count) + u16(0) + u16(0);
    m += name(kQuestionName) + u16(kSrv) + u16(kIn);
    for (const std::string& a : answers)
        m += a;
    return m;
}

// The default pick always answers 0, which yields the deterministic order the first test expects
// within equal priorities.
std::vector<KdcName> parse(const std::string& m,
                           std::uint32_t (*pick)(std::uint32_t) = [](std::uint32_t) { return 0u; })
{
    return adsi::srvTargets(reinterpret_cast<const unsigned char*>(m.data()), m.size(), pick);
}

std::vector<std::string> hosts(const std::vector<KdcName>& kdcs)
{
    std::vector<std::string> out;
    for (const KdcName& k : kdcs)
        out.push_back(k.host + ":" + k.port);
    return out;
}

TEST(KdcSrvAnswer, CraftedMessages)
{
    const std::string one = message({srv(0, 0, 88, name("dc1.sentaro.test"))});
    std::vector<std::string> many;
    std::vector<std::string> manyHosts;
    // Priority i keeps the expected order equal to the insertion order, and 200 records push the
    // message past 4096 bytes, which the assertion below confirms so that the large case really
    // tests an answer over 4 KiB.
    for (unsigned i = 0; i < 200; ++i) {
        const std::string host = "kdc" + std::to_string(i) + ".sentaro.test";
        many.push_back(srv(i, 0, 88, name(host)));
        manyHosts.push_back(host + ":88");
    }
    const std::string big = message(many);
    ASSERT_GT(big.size(), 4096u);

    struct Case {
        std::string what, bytes;
        std::vector<std::string> expected;
    };
    // The expectations show that any malformed part empties the whole result instead of keeping
    // the records already read. The self-pointing target sits at 12 (header) + 33 (question) + 12
    // (record fields) + 6 (priority, weight, port). A lone "." target is dropped, and so is every
    // record that is not IN-class SRV.
    const Case cases[] = {
        {"one record", one, {"dc1.sentaro.test:88"}},
        {"port from the record", message({srv(0, 0, 750, name("dc1.sentaro.test"))}), {"dc1.sentaro.test:750"}},
        {"no record", message({}), {}},
        {"empty input", "", {}},
        {"header only, cut short", one.substr(0, 11), {}},
        {"truncated in the last record", one.substr(0, one.size() - 3), {}},
        {"truncated after the question", one.substr(0, 12 + kQuestionName.size() + 2 + 4), {}},
        {"compressed target", message({srv(0, 0, 88, name("dc2", kDomainAt))}), {"dc2.sentaro.test:88"}},
        {"target pointing past the end", message({srv(0, 0, 88, name("dc2", 0x3fff))}), {}},
        {"target pointing at itself", message({srv(0, 0, 88, u16(0xC000u | (12 + 33 + 12 + 6)))}), {}},
        {"answer over 4 KiB", big, manyHosts},
        {"the \".\" target: no service", message({srv(0, 0, 88, std::string(1, '\0'))}), {}},
        {"\".\" beside a real target",
         message({srv(0, 0, 88, std::string(1, '\0')), srv(1, 0, 88, name("dc1.sentaro.test"))}),
         {"dc1.sentaro.test:88"}},
        {"priorities, lowest first",
         message({srv(20, 0, 88, name("b.sentaro.test")), srv(10, 0, 88, name("a.sentaro.test")),
                  srv(30, 0, 88, name("c.sentaro.test"))}),
         {"a.sentaro.test:88", "b.sentaro.test:88", "c.sentaro.test:88"}},
        {"other records mixed in",
         message({record(u16(0xC00C), kCname, name("alias.sentaro.test")), srv(0, 0, 88, name("dc1.sentaro.test")),
                  record(name("dc1.sentaro.test"), kA, std::string("\x7f\0\0\x01", 4)),
                  record(u16(0xC00C), kSrv, u16(0) + u16(0) + u16(88) + name("chaos.sentaro.test"), 3)}),
         {"dc1.sentaro.test:88"}},
        {"answer count larger than the records", message({srv(0, 0, 88, name("dc1.sentaro.test"))}, 5), {}},
        {"answer count smaller than the records",
         message({srv(0, 0, 88, name("dc1.sentaro.test")), srv(0, 0, 88, name("dc2.sentaro.test"))}, 1), {}},
        {"record data longer than the message", message({record(u16(0xC00C), kSrv, u16(0))}).substr(0, 60), {}},
        {"record data shorter than its target",
         message({record(u16(0xC00C), kSrv, u16(0) + u16(0) + u16(88) + name("dc1.sentaro.test").substr(0, 5))}), {}},
        {"record data longer than its target",
         message({record(u16(0xC00C), kSrv, u16(0) + u16(0) + u16(88) + name("dc1.sentaro.test") + "xx")}), {}},
        {"SRV data too short", message({record(u16(0xC00C), kSrv, u16(0) + u16(0))}), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hosts(parse(c.bytes)), c.expected) << c.what;
}

// Within one priority, each draw asks pick for a number up to the sum of the remaining weights.
// The first record whose running sum reaches that number is taken, with zero-weight records
// counted first.
TEST(KdcSrvAnswer, WeightsOrderEachPriorityAsRfc2782Says)
{
    // Records a, b, c weighing 0, 10, 90 at one priority, d alone at the next.
    const std::string m = message({srv(1, 0, 88, name("a.t")), srv(1, 10, 88, name("b.t")), srv(1, 90, 88, name("c.t")),
                                   srv(2, 5, 88, name("d.t"))});
    struct Case {
        std::string what;
        std::uint32_t (*pick)(std::uint32_t);
        std::vector<std::string> expected;
    };
    // With pick 5, the running sums are a 0 and b 10, so b is taken. For the remaining a and c,
    // the sums are 0 and 90, and 5 picks c. Then a is left alone, and d follows in the next
    // priority.
    const Case cases[] = {
        {"always the lowest number: zero weights first, then in turn", [](std::uint32_t) { return 0u; },
         {"a.t:88", "b.t:88", "c.t:88", "d.t:88"}},
        {"always the highest: the last record reaching the sum", [](std::uint32_t b) { return b; },
         {"c.t:88", "b.t:88", "a.t:88", "d.t:88"}},
        {"5: b's running sum (10) is the first to reach it", [](std::uint32_t) { return 5u; },
         {"b.t:88", "c.t:88", "a.t:88", "d.t:88"}},
        {"a pick out of range counts as the highest", [](std::uint32_t) { return 0xffffffffu; },
         {"c.t:88", "b.t:88", "a.t:88", "d.t:88"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hosts(parse(m, c.pick)), c.expected) << c.what;

    // Each draw is over the weights still left in the priority.
    static std::vector<std::uint32_t> bounds;
    // A lambda passed as a plain function pointer cannot capture, so the recording lambda reaches
    // this static vector instead; clearing it first keeps the check independent of earlier runs.
    bounds.clear();
    parse(m, [](std::uint32_t b) {
        bounds.push_back(b);
        return 0u;
    });
    // With every pick returning 0, a (weight 0) then b (weight 10) are taken with bounds 100 and
    // 100. The bound then drops to 90 for c, and d is drawn alone with its own 5.
    EXPECT_EQ(bounds, (std::vector<std::uint32_t>{100, 100, 90, 5}));
}

} // namespace
