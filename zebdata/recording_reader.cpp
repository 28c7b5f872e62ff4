#include "zebdata/recording_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "zeb/packet.h"
#include "zebdata/byte_window.h"
#include "zebdata/decoders.h"
#include "zebdata/running_checksum.h"

namespace {

enum class Decoder { sensor, gnss, filter, system, aiding, whole_packet };

struct Dispatch {
    Decoder decoder;
    int receiver = 0;
    uint32_t* valid = nullptr;
    uint32_t* bad = nullptr;  // sets without a decoder have no bad counter
};

Dispatch dispatch_for(DataStatistics& s, uint8_t descriptor_set) {
    switch (descriptor_set) {
        case 0x80:
            return {Decoder::sensor, 0, &s.sensor_valid_packets, &s.sensor_bad_packets};
        case 0x81:
        case 0x91:
            return {Decoder::gnss, 0, &s.gnss_valid_packets[0], &s.gnss_bad_packets[0]};
        case 0x92:
            return {Decoder::gnss, 1, &s.gnss_valid_packets[1], &s.gnss_bad_packets[1]};
        case 0x93:
            return {Decoder::gnss, 2, &s.gnss_valid_packets[2], &s.gnss_bad_packets[2]};
        case 0x94:
            return {Decoder::gnss, 3, &s.gnss_valid_packets[3], &s.gnss_bad_packets[3]};
        // The writer puts the fifth receiver into 0x95, so the reader must take it back from there.
        case 0x95:
            return {Decoder::gnss, 4, &s.gnss_valid_packets[4], &s.gnss_bad_packets[4]};
        case 0x82:
            return {Decoder::filter, 0, &s.filter_valid_packets, &s.filter_bad_packets};
        case 0xA0:
            return {Decoder::system, 0, &s.system_valid_packets, &s.system_bad_packets};
        case 0x13:
            return {Decoder::aiding, 0, &s.aiding_valid_packets, &s.aiding_bad_packets};
        default:
            return {Decoder::whole_packet, 0, &s.other_valid_packets, nullptr};
    }
}

// False for a packet with an impossible time.
bool decode(ZEB_Data& store, const Dispatch& d, const zeb_packet_view& packet,
            WholePacketBursts& bursts) {
    switch (d.decoder) {
        case Decoder::sensor:
            return decode_sensor_packet(store, packet);
        case Decoder::gnss:
            return decode_gnss_packet(store, packet, d.receiver);
        case Decoder::filter:
            return decode_filter_packet(store, packet);
        case Decoder::system:
            return decode_system_packet(store, packet);
        case Decoder::aiding:
            return decode_aiding_packet(store, packet);
        case Decoder::whole_packet:
            return store_whole_packet(store, packet, bursts);
    }
    return true;
}

// Reports progress only when it has grown by a whole percent since the last report.
class ProgressReporter {
  public:
    ProgressReporter(const ProgressFunction& progress, uint64_t total)
        : progress_(progress), total_(total) {}
    void at(uint64_t done) {
        if (!progress_ || total_ == 0) return;
        const double value = 100.0 * static_cast<double>(done) / static_cast<double>(total_);
        if (value - last_ >= 1.0) {
            progress_(value);
            last_ = value;
        }
    }

  private:
    const ProgressFunction& progress_;
    uint64_t total_;
    double last_ = 0.0;
};

// Every byte of the file ends up in a good packet, in bytes_skipped, or in a tail cut off inside
// a packet. A candidate packet that fails its check (or runs past the end of the file) is not
// trusted for its length: the search resumes at its second byte, so a damaged length byte cannot
// swallow the good packets behind it. Overlapping candidates share their checksum work
// (RunningChecksum), so the search stays linear in the file's size whatever the bytes.
class Framer {
  public:
    Framer(ZEB_Data& store, std::FILE* file, uint64_t file_size, const ProgressFunction& progress)
        : store_(store),
          stats_(store.statistics),
          window_(file, window_capacity(file_size)),
          progress_(progress, file_size) {}

    void run() {
        uint64_t p = 0;
        while (window_.ensure(p, 1)) {
            p = next_candidate(p);
            if (!window_.ensure(p, 1)) break;
            p = try_candidate(p);
        }
        const uint64_t end = cut_off_at_.value_or(window_.end_position());
        add_skipped(end - covered_until_);
    }

  private:
    // Small recordings need no large buffer; a size of 0 means unknown.
    static size_t window_capacity(uint64_t file_size) {
        constexpr size_t kLargest = size_t{1} << 20;
        constexpr size_t kSmallest = 4 * ZEB_PACKET_MAX_LENGTH;
        if (file_size == 0 || file_size >= kLargest) return kLargest;
        return std::max(kSmallest, static_cast<size_t>(file_size));
    }

    // First position at or after p that holds 0x75 0x65, or the end of the data.
    uint64_t next_candidate(uint64_t p) {
        while (window_.ensure(p, 1)) {
            // Jump over the buffered bytes that cannot start a packet.
            const uint8_t* from = window_.at(p);
            const size_t buffered = static_cast<size_t>(window_.end_position() - p);
            const void* sync = std::memchr(from, ZEB_SYNC_1, buffered);
            if (sync == nullptr) {
                p += buffered;
                continue;
            }
            p += static_cast<size_t>(static_cast<const uint8_t*>(sync) - from);
            if (!window_.ensure(p, 2)) {
                mark_cut_off(p);
                return p + 1;
            }
            if (*window_.at(p + 1) == ZEB_SYNC_2) return p;
            ++p;
        }
        return p;
    }

    // p holds the two sync bytes; returns where the search goes on.
    uint64_t try_candidate(uint64_t p) {
        if (!window_.ensure(p, ZEB_HEADER_LENGTH)) {
            mark_cut_off(p);
            return p + 1;
        }
        const size_t total = size_t{window_.at(p)[3]} + ZEB_HEADER_LENGTH + ZEB_CHECKSUM_LENGTH;
        const Dispatch d = dispatch_for(stats_, window_.at(p)[2]);
        if (!window_.ensure(p, total)) {
            // Only a good packet behind its start shows that this was a damaged packet rather
            // than the end of the recording.
            mark_cut_off(p);
            if (d.bad != nullptr) pending_bad_.push_back(d.bad);
            return p + 1;
        }
        zeb_packet_view packet;
        packet_from_buffer(packet, window_.at(p), total);
        uint64_t next;
        if (passes_check(p, total)) {
            accept(p, total);
            // A packet that passed its checksum but carries an impossible time is a damaged one
            // too; its bytes were still a whole packet, so the search goes on behind it.
            if (decode(store_, d, packet, bursts_)) {
                ++stats_.valid_packets;
                ++*d.valid;
            } else if (d.bad != nullptr) {
                ++*d.bad;
            }
            next = p + total;
        } else {
            if (d.bad != nullptr) count_bad(d.bad);
            next = p + 1;
        }
        progress_.at(p + total);
        return next;
    }

    // The packet check (descriptor set not 0, stored checksum equal to the computed one), with
    // the checksum taken from running sums so that overlapping candidates cost no more than
    // the bytes they add.
    bool passes_check(uint64_t p, size_t total) {
        const uint8_t* bytes = window_.at(p);
        if (bytes[2] == 0) return false;
        const size_t covered = total - ZEB_CHECKSUM_LENGTH;
        const uint16_t stored = static_cast<uint16_t>((bytes[covered] << 8) | bytes[covered + 1]);
        return stored == checksum_.of(bytes, p, covered);
    }

    void accept(uint64_t p, size_t total) {
        add_skipped(p - covered_until_);
        covered_until_ = p + total;
        for (uint32_t* counter : pending_bad_) ++*counter;
        pending_bad_.clear();
        cut_off_at_.reset();
    }

    // Behind a packet that runs past the end nothing is counted unless a good packet follows.
    void count_bad(uint32_t* counter) {
        if (cut_off_at_) {
            pending_bad_.push_back(counter);
        } else {
            ++*counter;
        }
    }

    void mark_cut_off(uint64_t p) {
        if (!cut_off_at_) cut_off_at_ = p;
    }

    void add_skipped(uint64_t bytes) { stats_.bytes_skipped += static_cast<uint32_t>(bytes); }

    ZEB_Data& store_;
    DataStatistics& stats_;
    ByteWindow window_;
    ProgressReporter progress_;
    RunningChecksum checksum_;
    uint64_t covered_until_ = 0;
    std::optional<uint64_t> cut_off_at_;
    std::vector<uint32_t*> pending_bad_;
    WholePacketBursts bursts_;
};

}  // namespace

// Samples go into the series in arrival order and are put in time order once, when the file
// is read (or reading fails), so that a recording whose time runs backwards loads in n log n.
class Arrivals {
  public:
    explicit Arrivals(ZEB_Data& store) : store_(store) {
        store_.for_each_series([](auto& series) { series.begin_arrivals(); });
        // Whole packets are moved past taken times as they arrive, which needs the series in
        // order at every packet; they are few.
        store_.command_packets.finish_arrivals();
        store_.reply_packets.finish_arrivals();
    }
    ~Arrivals() {
        store_.for_each_series([](auto& series) { series.finish_arrivals(); });
    }
    Arrivals(const Arrivals&) = delete;
    Arrivals& operator=(const Arrivals&) = delete;

  private:
    ZEB_Data& store_;
};

void read_recording(ZEB_Data& store, std::FILE* file, uint64_t file_size,
                    const ProgressFunction& progress) {
    Arrivals arrivals(store);
    Framer(store, file, file_size, progress).run();
}

// The calibration plug-in's build probes for a configuration section first: its own
// load_binary_file lives with the plug-in (antcal/store/).
#if !defined(ZEB_DATA_VANTREL_LAYOUT)
bool ZEB_Data::load_binary_file(std::string file_name, ProgressFunction progress) {
    std::FILE* file = std::fopen(file_name.c_str(), "rb");
    if (file == nullptr) return false;
    struct stat info {};
    if (fstat(fileno(file), &info) != 0 || S_ISDIR(info.st_mode)) {
        std::fclose(file);
        return false;
    }
    const uint64_t size = S_ISREG(info.st_mode) ? static_cast<uint64_t>(info.st_size) : 0;
    statistics.file_size = static_cast<uint32_t>(size);
    // Progress uses the full size: the counter keeps only the low 32 bits.
    read_recording(*this, file, size, progress);
    std::fclose(file);
    return true;
}
#endif
