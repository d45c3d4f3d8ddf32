#include "bus/vcd.h"

#include <charconv>

namespace bus {

namespace {
constexpr char kScl = '!';
constexpr char kSda = '"';
}  // namespace

VcdWriter::VcdWriter(TextOut& out, bool scl, bool sda) : out_(out), scl_(scl), sda_(sda) {
    header();
}

VcdWriter::VcdWriter(std::ostream& out, bool scl, bool sda)
    : stream_(std::make_unique<StreamOut>(out)), out_(*stream_), scl_(scl), sda_(sda) {
    header();
}

void VcdWriter::header() {
    out_.write(
        "$version iicadj bus $end\n"
        "$timescale 1 ns $end\n"
        "$scope module ddc $end\n"
        "$var wire 1 ! scl $end\n"
        "$var wire 1 \" sda $end\n"
        "$upscope $end\n"
        "$enddefinitions $end\n"
        "#0\n"
        "$dumpvars\n");
    value(scl_, kScl);
    value(sda_, kSda);
    out_.write("$end\n");
    out_.flush();
}

void VcdWriter::stamp(Nanos time) {
    long long t = time.count();
    if (t <= last_) t = last_ + 1;
    last_ = t;
    char text[24] = "#";
    char* end = std::to_chars(text + 1, text + sizeof text - 1, t).ptr;
    *end++ = '\n';
    out_.write(std::string_view(text, static_cast<std::size_t>(end - text)));
}

void VcdWriter::value(bool level, char id) {
    const char text[] = {level ? '1' : '0', id, '\n'};
    out_.write(std::string_view(text, sizeof text));
}

void VcdWriter::lines(Nanos time, bool scl, bool sda) {
    // SDA rising while SCL stays high: a stop, the end of a transfer.
    bool stop = scl && scl_ && sda && !sda_;
    // One line at a time, the clock first when it falls, the data first when
    // the clock rises; each change gets its own instant.
    auto change_scl = [&] {
        if (scl == scl_) return;
        stamp(time);
        value(scl, kScl);
        scl_ = scl;
    };
    auto change_sda = [&] {
        if (sda == sda_) return;
        stamp(time);
        value(sda, kSda);
        sda_ = sda;
    };
    if (scl) {
        change_sda();
        change_scl();
    } else {
        change_scl();
        change_sda();
    }
    if (stop) out_.flush();
}

void VcdWriter::finish(Nanos time) {
    stamp(time);
    out_.flush();
}

}  // namespace bus
