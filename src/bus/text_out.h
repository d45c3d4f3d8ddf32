// Where the bus traces write their text: a stream (tests), or a file that a
// signal handler can still write out (the program's --trace and --vcd).
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <ostream>
#include <string_view>
#include <variant>

namespace bus {

class TextOut {
public:
    virtual ~TextOut() = default;
    virtual void write(std::string_view text) = 0;
    // What was written is to reach its destination now.
    virtual void flush() = 0;
};

class StreamOut : public TextOut {
public:
    explicit StreamOut(std::ostream& out) : out_(out) {}
    void write(std::string_view text) override { out_ << text; }
    void flush() override { out_.flush(); }

private:
    std::ostream& out_;
};

// A file written through a buffer of its own, kept so that a signal handler
// may write out what it holds at any moment (emergency_flush). flush()
// writes with the process's signals blocked, so that a handler never sees a
// buffer half written out.
class OutputFile : public TextOut {
public:
    // Creates or empties `path`; the errno of the failure otherwise.
    static std::variant<std::unique_ptr<OutputFile>, int> open(const char* path);
    // Takes an open file descriptor, written from its current offset; the
    // file closes it.
    static std::unique_ptr<OutputFile> adopt(int fd);
    ~OutputFile() override;  // close()
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(std::string_view text) override;
    void flush() override;
    // Flushes and closes the file: true when everything written reached it
    // (a full disk, say, makes it false). Later writes go nowhere; later
    // calls return the same.
    bool close();
    // For a signal handler: writes out what the buffer holds (write(2) only;
    // async-signal-safe, no allocation, no lock). Idempotent.
    void emergency_flush() noexcept;
    // Something written did not reach the file (async-signal-safe).
    bool lost() const noexcept { return lost_.load(); }

    // Enough for the changes of the longest transfer of the system (an
    // EEPROM block, some 8 kB of VCD); more is written out as it comes.
    static constexpr std::size_t kCapacity = 64 * 1024;

private:
    explicit OutputFile(int fd) : fd_(fd) {}
    void write_out() noexcept;

    int fd_;
    std::atomic<std::size_t> used_{0};
    std::atomic<bool> lost_{false};  // something did not reach the file
    char buffer_[kCapacity];
};

}  // namespace bus
