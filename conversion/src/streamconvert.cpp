#include "tavrena/streamconvert.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "tavrena/convert.h"
#include "tavrena/textfile.h"

namespace tavrena {

namespace {

struct Block {
    std::string text;              // the lines' bytes, back to back
    std::vector<std::size_t> ends; // where each line ends in text
    std::uint64_t firstNumber = 1;
    std::size_t firstLine = 1;

    OutputText output;
    std::optional<std::string> error;
    std::size_t errorLine = 0;
    bool done = false;

    void reset(std::uint64_t number, std::size_t line)
    {
        text.clear();
        ends.clear();
        firstNumber = number;
        firstLine = line;
        output.clear();
        error.reset();
        done = false;
    }
};

class BlockLines : public InputLines {
public:
    explicit BlockLines(const Block& block) : block_(block) {}
    std::size_t count() const override { return block_.ends.size(); }
    std::string_view line(std::size_t i) const override
    {
        const std::size_t begin = i == 0 ? 0 : block_.ends[i - 1];
        return std::string_view(block_.text).substr(begin, block_.ends[i] - begin);
    }

private:
    const Block& block_;
};

class Pipeline {
public:
    Pipeline(const std::function<void(std::string_view)>& write, const StreamOptions& options)
        : write_(write), options_(options)
    {
        // The calling thread converts too while it waits, so one core is
        // left to it.
        const unsigned cores = std::thread::hardware_concurrency();
        const unsigned workers = options.workers != 0 ? options.workers : std::max(1u, cores > 0 ? cores - 1 : 1);
        maxInFlight_ = 4 * workers;
        for (unsigned i = 0; i < workers; ++i)
            threads_.emplace_back([this] { work(); });
        current_ = takeFree();
    }

    ~Pipeline()
    {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        workAvailable_.notify_all();
        for (std::thread& thread : threads_)
            thread.join();
    }

    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    void line(std::string_view text)
    {
        Block& block = *current_;
        block.text.append(text);
        block.ends.push_back(block.text.size());
        nextNumber_ += tokenCount(text);
        ++nextLine_;
        if (block.text.size() + 8 * block.ends.size() >= options_.blockBytes)
            dispatch();
    }

    void finish()
    {
        if (!current_->ends.empty())
            dispatch();
        while (!inFlight_.empty())
            writeOldest();
    }

private:
    std::unique_ptr<Block> takeFree()
    {
        std::unique_ptr<Block> block;
        if (free_.empty()) {
            block = std::make_unique<Block>();
        } else {
            block = std::move(free_.back());
            free_.pop_back();
        }
        block->reset(nextNumber_, nextLine_);
        return block;
    }

    void dispatch()
    {
        {
            const std::lock_guard lock(mutex_);
            todo_.push_back(current_.get());
            inFlight_.push_back(std::move(current_));
        }
        workAvailable_.notify_one();
        while (inFlight_.size() >= maxInFlight_)
            writeOldest();
        current_ = takeFree();
    }

    void writeOldest()
    {
        Block* const oldest = inFlight_.front().get();
        // While the oldest block is not done, this thread converts blocks
        // waiting for a worker rather than sit idle on a core.
        for (;;) {
            Block* block = nullptr;
            {
                std::unique_lock lock(mutex_);
                blockDone_.wait(lock, [this, oldest] { return oldest->done || !todo_.empty(); });
                if (oldest->done)
                    break;
                block = popTodo();
            }
            complete(*block, ownScan_);
        }
        write_(oldest->output.text());
        if (oldest->error)
            throw LineConversionError(oldest->errorLine, *oldest->error);
        free_.push_back(std::move(inFlight_.front()));
        inFlight_.pop_front();
    }

    void work()
    {
        // Each thread keeps its own scan, so its table of short tokens stays
        // warm from block to block.
        Scan scan;
        for (;;) {
            Block* block = nullptr;
            {
                std::unique_lock lock(mutex_);
                workAvailable_.wait(lock, [this] { return stopping_ || !todo_.empty(); });
                if (stopping_)
                    return;
                block = popTodo();
            }
            complete(*block, scan);
        }
    }

    // The next block waiting for a thread; mutex_ is held.
    Block* popTodo()
    {
        Block* const block = todo_.front();
        todo_.pop_front();
        return block;
    }

    void complete(Block& block, Scan& scan)
    {
        convertBlock(block, scan);
        {
            const std::lock_guard lock(mutex_);
            block.done = true;
        }
        blockDone_.notify_all();
    }

    static void convertBlock(Block& block, Scan& scan)
    {
        scan.number = NoteNumber(block.firstNumber);
        const BlockLines lines(block);
        std::size_t i = 0;
        try {
            for (; i < lines.count(); ++i)
                convertLine(lines.line(i), scan, block.output);
        } catch (const ConversionError& error) {
            block.error = error.what();
            block.errorLine = block.firstLine + i;
        } catch (const std::exception& error) {
            // Out of memory, most likely: reported like a malformed note
            // rather than lost on a thread of its own.
            block.error = error.what();
            block.errorLine = block.firstLine + i;
        }
    }

    const std::function<void(std::string_view)>& write_;
    const StreamOptions& options_;
    std::size_t maxInFlight_ = 2;

    Scan ownScan_;
    std::unique_ptr<Block> current_;
    std::deque<std::unique_ptr<Block>> inFlight_;
    std::vector<std::unique_ptr<Block>> free_;
    std::uint64_t nextNumber_ = 1;
    std::size_t nextLine_ = 1;

    std::mutex mutex_;
    std::condition_variable workAvailable_;
    std::condition_variable blockDone_;
    std::deque<Block*> todo_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace

void convertStream(const std::function<std::size_t(char*, std::size_t)>& read,
                   const std::function<void(std::string_view)>& write, const StreamOptions& options)
{
    Pipeline pipeline(write, options);
    LineSplitter splitter;
    auto buffer = std::make_unique_for_overwrite<char[]>(options.readBytes);
    auto onLine = [&pipeline](std::string_view line) { pipeline.line(line); };
    while (!splitter.ended()) {
        const std::size_t got = read(buffer.get(), options.readBytes);
        if (got == 0)
            break;
        splitter.feed(std::string_view(buffer.get(), got), onLine);
    }
    // The line-count rule: an empty last line is not a line.
    if (!splitter.finish().empty())
        pipeline.line(splitter.finish());
    pipeline.finish();
}

} // namespace tavrena
