#include "bus/vcd.h"

namespace bus {

namespace {
constexpr char kScl = '!';
constexpr char kSda = '"';
}  // namespace

VcdWriter::VcdWriter(std::ostream& out, bool scl, bool sda) : out_(out), scl_(scl), sda_(sda) {
    out_ << "$version iicadj bus $end\n"
            "$timescale 1 ns $end\n"
            "$scope module ddc $end\n"
            "$var wire 1 "
         << kScl
         << " scl $end\n"
            "$var wire 1 "
         << kSda
         << " sda $end\n"
            "$upscope $end\n"
            "$enddefinitions $end\n"
            "#0\n"
            "$dumpvars\n"
         << (scl ? '1' : '0') << kScl << '\n'
         << (sda ? '1' : '0') << kSda << '\n'
         << "$end\n";
}

void VcdWriter::stamp(Nanos time) {
    long long t = time.count();
    if (t <= last_) t = last_ + 1;
    last_ = t;
    out_ << '#' << t << '\n';
}

void VcdWriter::lines(Nanos time, bool scl, bool sda) {
    // One line at a time, the clock first when it falls, the data first when
    // the clock rises; each change gets its own instant.
    auto change_scl = [&] {
        if (scl == scl_) return;
        stamp(time);
        out_ << (scl ? '1' : '0') << kScl << '\n';
        scl_ = scl;
    };
    auto change_sda = [&] {
        if (sda == sda_) return;
        stamp(time);
        out_ << (sda ? '1' : '0') << kSda << '\n';
        sda_ = sda;
    };
    if (scl) {
        change_sda();
        change_scl();
    } else {
        change_scl();
        change_sda();
    }
}

void VcdWriter::finish(Nanos time) {
    stamp(time);
    out_.flush();
}

}  // namespace bus
