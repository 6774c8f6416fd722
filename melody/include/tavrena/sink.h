#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrena {

// Where a writer's bytes go, in order.
class ByteSink {
public:
    virtual void write(std::string_view bytes) = 0;

protected:
    ~ByteSink() = default;
};

// A sink that can go back over bytes it has already had, as a file can.
class PatchableSink : public ByteSink {
public:
    // Overwrites bytes.size() bytes at offset, counted from the first byte
    // this sink was given; all of them have been written before.
    virtual void patch(std::uint64_t offset, std::string_view bytes) = 0;

protected:
    ~PatchableSink() = default;
};

// Keeps every byte in text, for a whole file made in memory.
struct StringSink final : ByteSink {
    void write(std::string_view bytes) override { text.append(bytes); }
    std::string text;
};

// Gathers a writer's small pieces and hands them to its sink once they fill
// a block of kBlockBytes, the rest at flush(): few writes, and memory that
// stays the same however long the melody is.
//   BufferedSink out(sink);
//   out += "Cis3(1/8)1\r\n";
//   out.flushWhenFull();   // nothing yet: 12 bytes wait
//   out.flush();           // sink.write("Cis3(1/8)1\r\n")
class BufferedSink {
public:
    static constexpr std::size_t kBlockBytes = std::size_t{1} << 16;

    explicit BufferedSink(ByteSink& sink) noexcept : sink_(sink) {}
    BufferedSink(const BufferedSink&) = delete;
    BufferedSink& operator=(const BufferedSink&) = delete;

    BufferedSink& operator+=(std::string_view bytes)
    {
        pending_ += bytes;
        return *this;
    }
    BufferedSink& operator+=(char byte)
    {
        pending_ += byte;
        return *this;
    }
    // The bytes not yet handed on, for code that appends to a string.
    std::string& pending() noexcept { return pending_; }
    // The bytes handed on so far.
    std::uint64_t passed() const noexcept { return passed_; }

    void flushWhenFull()
    {
        if (pending_.size() >= kBlockBytes)
            flush();
    }
    void flush()
    {
        sink_.write(pending_);
        passed_ += pending_.size();
        pending_.clear();
    }

private:
    ByteSink& sink_;
    std::string pending_;
    std::uint64_t passed_ = 0;
};

} // namespace tavrena
