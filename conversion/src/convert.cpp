#include "tavrena/convert.h"

#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <utility>

#include "tavrena/trim.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavrena {

namespace {

enum : unsigned char { kSpace = 1, kPause = 2, kSharp = 4, kDot = 8 };

constexpr std::array<unsigned char, 256> kClass = [] {
    std::array<unsigned char, 256> t{};
    t[' '] = kSpace;
    t['-'] = kPause;
    t['#'] = kSharp;
    t['.'] = kDot;
    return t;
}();

unsigned char classOf(char c) noexcept { return kClass[static_cast<unsigned char>(c)]; }

unsigned flagsOf(std::string_view token) noexcept
{
    unsigned flags = 0;
    for (char c : token)
        flags |= classOf(c);
    return flags;
}

char upper(char c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

char* put(char* out, std::string_view s) noexcept
{
    // An empty view may hold a null pointer, which memcpy must not get.
    if (!s.empty())
        std::memcpy(out, s.data(), s.size());
    return out + s.size();
}

// Writes a token's note line up to its number into out, which has room for
// token.size() + 8 bytes. Returns the end, or nullptr when the octave is not
// a digit; then partial holds the bytes written before the failure.
char* makeLine(std::string_view token, unsigned flags, char* out, std::size_t& partial)
{
    const std::size_t length = token.size();
    std::string_view duration;
    char* const start = out;
    if (flags & kPause) {
        duration = token.substr(0, length - 1);
        out = put(out, "p  (1/");
    } else {
        const std::size_t cut = 2 + ((flags & kSharp) ? 1 : 0) + ((flags & kDot) ? 1 : 0);
        if (length > cut)
            duration = token.substr(0, length - cut);
        // A one-character token is its own letter and octave.
        if (length > 0)
            *out++ = upper(token[length >= 2 ? length - 2 : 0]);
        out = put(out, (flags & kSharp) ? std::string_view("is") : std::string_view(" "));
        const char octave = length > 0 ? token[length - 1] : '\0';
        if (length == 0 || octave < '0' || octave > '9') {
            partial = static_cast<std::size_t>(out - start);
            return nullptr;
        }
        if (octave == '9') {
            out = put(out, "10");
        } else {
            *out++ = static_cast<char>(octave + 1);
        }
        out = put(out, "(1/");
    }
    if (duration == "32") {
        out = put(out, "16)");
    } else {
        out = put(out, duration);
        *out++ = ')';
    }
    return out;
}

[[noreturn]] void badOctave(std::string_view token)
{
    const std::string octave = token.empty() ? std::string() : std::string(1, token.back());
    throw ConversionError("'" + octave + "' is not a valid integer value");
}

void translate(std::string_view token, std::string_view number, OutputText& output)
{
    char* const start = output.reserve(token.size() + number.size() + 16);
    std::size_t partial = 0;
    char* out = makeLine(token, flagsOf(token), start, partial);
    if (out == nullptr) {
        output.commit(partial);
        badOctave(token);
    }
    out = put(out, number);
    out = put(out, "\r\n");
    output.commit(static_cast<std::size_t>(out - start));
}

// Appends a failing token's partial line and throws its error.
[[noreturn]] void fail(std::string_view token, OutputText& output)
{
    translate(token, {}, output);
    badOctave(token);
}

// kLowBytes[n] keeps the first n bytes of a little-endian word.
constexpr std::array<std::uint64_t, 8> kLowBytes = [] {
    std::array<std::uint64_t, 8> masks{};
    for (std::size_t n = 1; n < 8; ++n)
        masks[n] = (std::uint64_t{1} << (8 * n)) - 1;
    return masks;
}();

std::uint64_t load8(const char* p) noexcept
{
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::big)
        word = __builtin_bswap64(word);
    return word;
}

// Bit i is set when block[i] is a space, for the first size (up to 64) bytes.
std::uint64_t spaceMask(const char* block, std::size_t size) noexcept
{
    std::uint64_t mask = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i spaces = _mm_set1_epi8(' ');
    for (; i + 16 <= size; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i));
        mask |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, spaces)))} << i;
    }
#endif
    for (; i < size; ++i)
        mask |= std::uint64_t{block[i] == ' '} << i;
    return mask;
}

// The spaces of the 64 bytes from block on, or of as many as are left
// before end.
std::uint64_t spacesFrom(const char* block, const char* end) noexcept
{
    const auto left = static_cast<std::size_t>(end - block);
    // A whole block is asked for by its constant size, which compiles to
    // four straight compares.
    return left >= 64 ? spaceMask(block, 64) : spaceMask(block, left);
}

// The running note number as decimal text: starts at "1", counts up without
// ever formatting an integer. The digits are followed by CR LF, so a note
// line's tail is one copy.
class NoteNumber {
public:
    explicit NoteNumber(std::uint64_t first)
    {
        const std::string digits = std::to_string(first);
        std::memcpy(digits_, digits.data(), digits.size());
        length_ = digits.size();
        digits_[length_] = '\r';
        digits_[length_ + 1] = '\n';
    }

    std::string_view text() const noexcept { return {digits_, length_}; }

    void next() noexcept
    {
        std::size_t i = length_;
        while (i > 0 && digits_[i - 1] == '9')
            digits_[--i] = '0';
        if (i > 0) {
            ++digits_[i - 1];
            return;
        }
        // 9...9 became 0...0: one digit more.
        digits_[0] = '1';
        digits_[length_] = '0';
        ++length_;
        digits_[length_] = '\r';
        digits_[length_ + 1] = '\n';
    }

    char* digits() noexcept { return digits_; }
    std::size_t length() const noexcept { return length_; }

private:
    char digits_[32] = {};
    std::size_t length_ = 0;
};

// The line made for a token of 1 to 7 bytes, without its number; key holds
// the token's bytes and its length, so no token has the key 0.
struct Made {
    std::uint64_t key = 0;
    std::size_t length = 0;
    char line[16] = {};
};

// The made lines: each key has two slots in a table of 2^kMadeBits and sits
// in one of them (cuckoo hashing), so the few hundred distinct tokens of a
// melody never push each other out.
constexpr int kMadeBits = 12;

} // namespace

struct Scan::State {
    explicit State(std::uint64_t first) : number(first), made(std::make_unique<Made[]>(std::size_t{1} << kMadeBits)) {}
    NoteNumber number;
    std::unique_ptr<Made[]> made;
};

StoredLines::StoredLines(std::string_view text) : text_(text)
{
    starts_.push_back(0);
    for (std::size_t at = text.find("\r\n"); at != std::string_view::npos; at = text.find("\r\n", at + 2))
        starts_.push_back(at + 2);
}

std::string_view StoredLines::line(std::size_t i) const
{
    const std::size_t begin = starts_[i];
    const std::size_t end = i + 1 < starts_.size() ? starts_[i + 1] - 2 : text_.size();
    return text_.substr(begin, end - begin);
}

std::size_t lineCount(const InputLines& lines)
{
    const std::size_t n = lines.count();
    return n > 0 && lines.line(n - 1).empty() ? n - 1 : n;
}

void ntosconvert(std::string_view token, std::string_view number, OutputText& output)
{
    translate(token, number, output);
}

namespace {

// The running number's text and CR LF (32 bytes) while tokens are scanned:
// in two vector registers where there are such, as counting in memory would
// stall each following read of it.
#if defined(__SSE2__)
struct LiveNumber {
    __m128i low;
    __m128i high;
    __m128i one; // adds one to the last digit
    std::size_t tail; // digits and CR LF
};

LiveNumber loadNumber(const char* digits, std::size_t length) noexcept
{
    LiveNumber n;
    n.low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(digits));
    n.high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(digits + 16));
    alignas(16) unsigned char one[16] = {};
    // Numbers of 16 digits and more count in memory.
    if (length <= 15)
        one[length - 1] = 1;
    n.one = _mm_load_si128(reinterpret_cast<const __m128i*>(one));
    n.tail = length + 2;
    return n;
}

void storeNumber(const LiveNumber& n, char* to) noexcept
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), n.low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16), n.high);
}

// Counts on in the registers. False, with n unchanged, when it takes the
// long way.
bool stepNumber(LiveNumber& n) noexcept
{
    const __m128i stepped = _mm_add_epi8(n.low, n.one);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(stepped, _mm_set1_epi8(':'))) == 0) [[likely]] {
        n.low = stepped;
        return n.tail <= 17;
    }
    // The number ends in a run of nines (of at most 15 digits, or n.one would
    // have added nothing): they become zeros and the digit before them goes
    // up by one. Only nines all through take the long way, for a digit more.
    const unsigned digits = static_cast<unsigned>(n.tail - 2);
    const unsigned inNumber = (1u << digits) - 1;
    const unsigned notNines =
        ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(n.low, _mm_set1_epi8('9')))) & inNumber;
    if (notNines == 0)
        return false;
    const int up = 31 - std::countl_zero(notNines);
    const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i at = _mm_set1_epi8(static_cast<char>(up));
    const __m128i zeros = _mm_and_si128(_mm_cmpgt_epi8(index, at),
                                        _mm_cmplt_epi8(index, _mm_set1_epi8(static_cast<char>(digits))));
    const __m128i low = _mm_or_si128(_mm_andnot_si128(zeros, n.low), _mm_and_si128(zeros, _mm_set1_epi8('0')));
    n.low = _mm_sub_epi8(low, _mm_cmpeq_epi8(index, at));
    return true;
}
#else
struct LiveNumber {
    char text[32];
    std::size_t tail;
};

LiveNumber loadNumber(const char* digits, std::size_t length) noexcept
{
    LiveNumber n;
    std::memcpy(n.text, digits, sizeof n.text);
    n.tail = length + 2;
    return n;
}

void storeNumber(const LiveNumber& n, char* to) noexcept { std::memcpy(to, n.text, sizeof n.text); }

bool stepNumber(LiveNumber& n) noexcept
{
    char& last = n.text[n.tail - 3];
    if (last == '9')
        return false;
    ++last;
    return true;
}
#endif

// Reads a token of 1 to 7 bytes that ends within 8 bytes of the text's end.
[[gnu::noinline]] std::uint64_t loadShort(const char* p, std::size_t length) noexcept
{
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < length; ++i)
        word |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
    return word;
}

// The two slots of a key in the table of made lines.
std::pair<std::size_t, std::size_t> madeSlots(std::uint64_t key) noexcept
{
    constexpr std::uint64_t kMask = (std::uint64_t{1} << kMadeBits) - 1;
    const std::uint64_t mixed = key * 0x9E3779B97F4A7C15u;
    return {mixed >> (64 - kMadeBits), (mixed >> (64 - 2 * kMadeBits)) & kMask};
}

// Makes the line of a key that is in neither of its slots and puts it in the
// table, moving earlier keys to their other slots to make room; a key that
// finds none after a few moves is dropped, which costs only speed. Returns the
// made line (in the table, or spare when the key itself was dropped), or
// nullptr when the token fails.
[[gnu::noinline]] const Made* insertMade(Made* table, std::uint64_t key, std::string_view token, Made& spare) noexcept
{
    Made moving;
    std::size_t partial = 0;
    const char* end = makeLine(token, flagsOf(token), moving.line, partial);
    if (end == nullptr)
        return nullptr;
    moving.key = key;
    moving.length = static_cast<std::size_t>(end - moving.line);
    auto [slot, other] = madeSlots(key);
    if (table[slot].key != 0 && table[other].key == 0)
        slot = other;
    for (int moves = 0; moves < 32; ++moves) {
        std::swap(moving, table[slot]);
        if (moving.key == 0)
            break;
        const auto [a, b] = madeSlots(moving.key);
        slot = slot == a ? b : a;
    }
    if (moving.key == key) {
        spare = moving;
        return &spare;
    }
    const auto [a, b] = madeSlots(key);
    return table[a].key == key ? &table[a] : &table[b];
}

// The made line of a short token, from the table or made now; nullptr when
// the token fails.
const Made* findMade(Made* table, const char* token, std::size_t length, const char* textEnd, Made& spare) noexcept
{
    const std::uint64_t word = textEnd - token >= 8 ? load8(token) : loadShort(token, length);
    const std::uint64_t key = (word & kLowBytes[length]) | (std::uint64_t{length} << 56);
    const auto [slot, other] = madeSlots(key);
    if (table[slot].key == key) [[likely]]
        return &table[slot];
    if (table[other].key == key)
        return &table[other];
    return insertMade(table, key, std::string_view(token, length), spare);
}

// Finds the ends of a text's tokens: each ends at a space or at the text's
// end. The spaces of 64 bytes at a time are found first, so that finding a
// token's end does not wait on the token before it.
class TokenEnds {
public:
    TokenEnds(const char* first, const char* end) noexcept : block_(first), end_(end)
    {
        if (first < end)
            spaces_ = spacesFrom(block_, end_);
    }

    // True when the last call to next() moved on to a new block of 64 bytes.
    bool enteredBlock() const noexcept { return entered_; }

    const char* next() noexcept
    {
        entered_ = false;
        if (spaces_ == 0 && end_ - block_ > 64) {
            do {
                block_ += 64;
                spaces_ = spacesFrom(block_, end_);
            } while (spaces_ == 0 && end_ - block_ > 64);
            entered_ = true;
        }
        const char* const tokenEnd = spaces_ != 0 ? block_ + std::countr_zero(spaces_) : end_;
        spaces_ &= spaces_ - 1;
        return tokenEnd;
    }

private:
    const char* block_;
    const char* end_;
    std::uint64_t spaces_ = 0;
    bool entered_ = false;
};

// Writing through a local cursor into room reserved ahead keeps the output's
// bookkeeping out of the per-token loop; what is written is committed before
// anything can throw.
class LineWriter {
public:
    static constexpr std::size_t kRoom = 4096;
    // A made line and a number with CR LF.
    static constexpr std::size_t kMadeRoom = sizeof(Made::line) + 32;
    // At most 64 tokens end in a block of 64 bytes, and one more at the
    // text's end.
    static constexpr std::size_t kBlockRoom = 65 * kMadeRoom;
    static_assert(kBlockRoom <= kRoom);

    explicit LineWriter(OutputText& output) : output_(output) { reserve(); }

    // Makes room for a whole block of tokens once a block.
    void roomForBlock()
    {
        if (static_cast<std::size_t>(limit_ - out_) < kBlockRoom) {
            commit();
            reserve();
        }
    }

    void putMade(const Made& made, const LiveNumber& n) noexcept
    {
        std::memcpy(out_, made.line, sizeof made.line);
        out_ += made.length;
        storeNumber(n, out_);
        out_ += n.tail;
    }

    // Hands the output over for a step that appends to it directly.
    OutputText& commit() noexcept
    {
        output_.commit(static_cast<std::size_t>(out_ - start_));
        start_ = out_;
        return output_;
    }

    void reserve()
    {
        start_ = out_ = output_.reserve(kRoom);
        limit_ = start_ + kRoom;
    }

private:
    OutputText& output_;
    char* start_ = nullptr;
    char* out_ = nullptr;
    char* limit_ = nullptr;
};

} // namespace

Scan::Scan(std::uint64_t first) : state_(std::make_unique<State>(first)) {}

Scan::~Scan() = default;

std::string_view Scan::number() const noexcept
{
    return state_->number.text();
}

void Scan::convertLine(std::string_view line, OutputText& output)
{
    convertTokens(trimmed(line), output);
}

void Scan::convertTokens(std::string_view text, OutputText& output)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    NoteNumber& number = state_->number;
    Made* const made = state_->made.get();
    LineWriter writer(output);
    LiveNumber n = loadNumber(number.digits(), number.length());
    // Where a made line is kept when the table has no room for it.
    Made spare;
    TokenEnds ends(p, end);
    for (;;) {
        const char* const tokenEnd = ends.next();
        if (ends.enteredBlock())
            writer.roomForBlock();
        const std::size_t length = static_cast<std::size_t>(tokenEnd - p);
        if (length - 1 < 7) [[likely]] {
            const Made* entry = findMade(made, p, length, end, spare);
            if (entry == nullptr) [[unlikely]]
                fail(std::string_view(p, length), writer.commit());
            writer.putMade(*entry, n);
        } else {
            storeNumber(n, number.digits());
            ntosconvert(std::string_view(p, length), number.text(), writer.commit());
            writer.reserve();
        }
        if (!stepNumber(n)) [[unlikely]] {
            // Nines all through: counted in memory, for a digit more.
            storeNumber(n, number.digits());
            number.next();
            n = loadNumber(number.digits(), number.length());
        }
        if (tokenEnd == end)
            break;
        p = tokenEnd + 1;
    }
    writer.commit();
    storeNumber(n, number.digits());
}

void NtoPart(std::size_t n, const InputLines& lines, OutputText& output)
{
    Scan scan;
    for (std::size_t i = 0; i < n; ++i)
        scan.convertLine(lines.line(i), output);
}

void convert(const InputLines& lines, OutputText& output)
{
    output.clear();
    NtoPart(lineCount(lines), lines, output);
}

} // namespace tavrena
